#include "sound/synth_fluidsynth.h"

#include "platform/clock_virtual.h"
#include "platform/midi_messages.h"
#include "sound/audio_engine.h"
#include "sound/instrument_files.h"
#include "sound/midi_system_default.h"
#include "tests/support/manual_output.h"
#include "tests/support/signal_analysis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr std::uint32_t k_origin_ms = 1000;
// Loading a large soundfont under the sanitizers on a busy machine can take a while.
constexpr std::chrono::seconds k_load_limit(120);

// An engine with the embedded synthesizer and a manual output that starts at k_origin_ms.
struct SynthRig {
    explicit SynthRig(std::vector<std::string> paths = SynthFluidsynth::default_soundfont_paths(),
                      SynthFluidsynth::Loading loading = SynthFluidsynth::Loading::at_once,
                      std::vector<int> programs = SynthFluidsynth::instrument_programs(),
                      HeardNotes notes = SynthFluidsynth::program_notes(),
                      SynthFluidsynth::Holding holding = SynthFluidsynth::Holding::every) {
        auto owned = std::make_unique<SynthFluidsynth>(k_rate, std::move(paths), loading, std::move(programs),
                                                       notes, holding);
        synth = owned.get();
        source = engine.add_source(std::move(owned));
        manual = &start_manual_output(engine, k_origin_ms);
    }

    void send(std::uint32_t time_ms, std::uint32_t message) {
        EngineCommand command;
        command.source = static_cast<std::uint8_t>(source);
        command.time_ms = time_ms;
        command.message = message;
        engine.send(command);
    }

    // Renders `frames` more frames and returns the left channel.
    std::vector<float> render(int frames) {
        std::vector<float> stereo(2 * static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += 256) {
            const int count = std::min(256, frames - done);
            manual->render(stereo.data() + 2 * static_cast<std::ptrdiff_t>(done), count);
        }
        return left_channel(stereo);
    }

    AudioEngine engine{k_rate};
    SynthFluidsynth* synth = nullptr;
    AudioDriverManual* manual = nullptr;
    int source = 0;
};

// The synthesizer played through the device the programs open on it, on a clock at k_origin_ms.
struct SynthDeviceRig : SynthRig {
    // Opens the device once the soundfont has loaded; false when it did not.
    bool open_when_loaded() {
        EXPECT_TRUE(synth->wait_until_loaded(k_load_limit));
        EXPECT_EQ(synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
        device = synth->state() == SynthFluidsynth::State::ready ? system.open(0) : nullptr;
        return device != nullptr;
    }

    ClockVirtual clock{k_origin_ms};
    MidiSystemDefault system{engine, source, clock, nullptr};
    std::unique_ptr<MidiOut> device;
};

// By default a key at the velocity of a melody's tones, which the synthesizer is made for.
constexpr std::uint32_t note_on(int key, int velocity = midi::k_level_velocity) {
    return 0x90U + static_cast<std::uint32_t>(key) * 256U + static_cast<std::uint32_t>(velocity) * 65536U;
}
constexpr std::uint32_t program_change(int program) {
    return 0xC0U + static_cast<std::uint32_t>(program) * 256U;
}

constexpr int k_flute = 73; // not one of the instrument menu's programs

// The root mean square of `samples`.
float rms_level(std::span<const float> samples) {
    double sum = 0.0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// The menu's instruments and the flute.
std::vector<int> programs_with_flute() {
    std::vector<int> programs = SynthFluidsynth::instrument_programs();
    programs.push_back(k_flute);
    return programs;
}

struct PitchCase {
    int program;
    int key;
    double expected_hz;
};

class EmbeddedSynthPitch : public ::testing::TestWithParam<PitchCase> {};

// One second of the left channel with `program` striking `key` at `note_ms` after the start.
std::vector<float> render_note(int program, int key, std::uint32_t note_ms) {
    SynthRig rig(SynthFluidsynth::default_soundfont_paths(), SynthFluidsynth::Loading::at_once,
                 programs_with_flute(), HeardNotes::every());
    EXPECT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    rig.send(k_origin_ms, program_change(program));
    rig.send(k_origin_ms + note_ms, note_on(key));
    return rig.render(k_rate);
}

TEST_P(EmbeddedSynthPitch, NoteOnRenderedOfflineSoundsAtItsPitchFromItsFrame) {
    const PitchCase& row = GetParam();
    // 100 ms = frame 4800, a boundary of the synthesizer's 64-frame blocks; 101 ms = frame 4848 is not,
    // and the tone starts at the nearest boundary, within half a block either way.
    const std::vector<float> on_boundary = render_note(row.program, row.key, 100);
    const std::vector<float> between = render_note(row.program, row.key, 101);

    const auto onset = find_onset(on_boundary, 1e-4F);
    const auto shifted_onset = find_onset(between, 1e-4F);
    ASSERT_TRUE(onset.has_value() && shifted_onset.has_value()) << "nothing audible";
    EXPECT_GE(*onset, 4800U);
    EXPECT_LT(*onset, 4800U + 128U); // the tone's own rise to the threshold
    const auto shift = static_cast<long long>(*shifted_onset) - static_cast<long long>(*onset);
    EXPECT_GE(shift, 48 - 32);
    EXPECT_LE(shift, 48 + 32);
    EXPECT_GT(peak_level(between), 0.01F);

    // The steady part of the tone, after the attack.
    const auto steady = std::span<const float>(between).subspan(4848 + k_rate / 10, k_rate / 5);
    const auto pitch = estimate_pitch_hz(steady, k_rate);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch, row.expected_hz, row.expected_hz * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Table, EmbeddedSynthPitch,
                         ::testing::Values(PitchCase{0, 60, 261.63},   // piano, middle C
                                           PitchCase{73, 60, 261.63},  // flute
                                           PitchCase{73, 69, 440.0},   // flute, concert A
                                           PitchCase{12, 50, 146.83}), // marimba, the sound test's key
                         [](const ::testing::TestParamInfo<PitchCase>& info) {
                             return "program" + std::to_string(info.param.program) + "_key" +
                                    std::to_string(info.param.key);
                         });

struct Strike {
    std::uint32_t at_ms;
    int key;
};

// Two seconds of the left channel of the piano striking `strikes`, each ms after the start.
std::vector<float> render_piano(const std::vector<Strike>& strikes) {
    SynthRig rig;
    EXPECT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    for (const Strike& strike : strikes) {
        rig.send(k_origin_ms + strike.at_ms, note_on(strike.key));
    }
    return rig.render(2 * k_rate);
}

// First frame at which `sound` differs from `before` by more than the onset threshold.
std::optional<std::size_t> first_difference(const std::vector<float>& sound,
                                            const std::vector<float>& before) {
    for (std::size_t i = 0; i < std::min(sound.size(), before.size()); ++i) {
        if (std::abs(sound[i] - before[i]) > 1e-4F) {
            return i;
        }
    }
    return std::nullopt;
}

// 100..103 ms put the wanted frame on each quarter of the synthesizer's 64-frame block.
class ToneOutOfSilence : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ToneOutOfSilence, StartsOnItsOwnFrameWhereverTheBlockFalls) {
    const std::uint32_t due_ms = GetParam();
    const auto reference = find_onset(render_piano({{100, 60}}), 1e-4F);
    const auto onset = find_onset(render_piano({{due_ms, 60}}), 1e-4F);
    ASSERT_TRUE(reference.has_value() && onset.has_value()) << "nothing audible";
    const auto rise = static_cast<long long>(*reference) - 4800; // frame 4800 starts a block anyway
    EXPECT_EQ(static_cast<long long>(*onset) - 48LL * due_ms, rise);
}

INSTANTIATE_TEST_SUITE_P(QuarterBlocks, ToneOutOfSilence, ::testing::Values(100U, 101U, 102U, 103U));

struct OverlapCase {
    const char* name;
    std::vector<Strike> before; // still sounding when the last strike comes
    Strike last;
    long long expected_start; // frame at which the last strike's tone starts
};

class ToneWhileOthersSound : public ::testing::TestWithParam<OverlapCase> {};

// The first tone's blocks start at frame 4800 and every 64 frames on; moving them would cut a piece out
// of the sounding tone.
TEST_P(ToneWhileOthersSound, StartsOnItsFrameOrOnTheNearestBlockAndLeavesTheOthersAlone) {
    const OverlapCase& row = GetParam();
    std::vector<Strike> all = row.before;
    all.push_back(row.last);
    const std::vector<float> before = render_piano(row.before);
    const std::vector<float> with_last = render_piano(all);
    const auto last_alone = find_onset(render_piano({{100, row.last.key}}), 1e-4F);
    const auto last = first_difference(with_last, before);
    ASSERT_TRUE(last.has_value() && last_alone.has_value()) << "the last tone is not heard";
    const auto rise = static_cast<long long>(*last_alone) - 4800;
    EXPECT_EQ(static_cast<long long>(*last) - rise, row.expected_start);
}

INSTANTIATE_TEST_SUITE_P(
    Piano, ToneWhileOthersSound,
    ::testing::Values(
        // The second synthesizer is silent: its blocks move, and the tone starts on its frame, 52848.
        OverlapCase{"second_on_its_frame", {{100, 60}}, {1101, 58}, 52848},
        // Both sound. Due at frame 62496, between the first one's blocks at 62464 and 62528; the second
        // one's blocks start at 52848 + 64 k, so it starts the tone at 62512, 16 frames late rather
        // than 32 early.
        OverlapCase{"third_on_the_nearer_block", {{100, 60}, {1101, 58}}, {1302, 55}, 62512},
        // Due at 62400, where a block of the first one starts (the second one's: 62384 and 62448).
        OverlapCase{"third_on_the_first_ones_block", {{100, 60}, {1101, 58}}, {1300, 55}, 62400}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST(EmbeddedSynth, WhileLoadingKeepsTheProgramChangeAndDropsTheTone) {
    SynthRig rig(SynthFluidsynth::default_soundfont_paths(), SynthFluidsynth::Loading::on_request,
                 programs_with_flute(), HeardNotes::every());
    // Both reach the synthesizer before its soundfont is even being read: flute, and a tone that would
    // otherwise burst out the moment loading ends.
    rig.send(k_origin_ms, program_change(73));
    rig.send(k_origin_ms, note_on(69));
    rig.render(480);
    EXPECT_EQ(rig.synth->kept_while_loading(), 1U);
    EXPECT_EQ(rig.synth->dropped_while_loading(), 1U);

    rig.synth->start_loading();
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    EXPECT_LT(peak_level(rig.render(k_rate / 4)), 1e-4F) << "no late tone when the soundfont is ready";

    rig.send(k_origin_ms + 10 + 250, note_on(69)); // 10 ms rendered before, 250 ms just now
    const std::vector<float> after = rig.render(k_rate / 2);
    const auto pitch =
        estimate_pitch_hz(std::span<const float>(after).subspan(k_rate / 10, k_rate / 5), k_rate);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch, 440.0, 4.4); // the flute's A: the kept program change took effect
}

// `program` at once, then middle C 5 ms later; or the program half a second before the tone. 0.6 s.
std::vector<float> render_after_program_change(int program, bool change_long_before) {
    SynthRig rig;
    EXPECT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    const std::uint32_t tone_ms = k_origin_ms + 600;
    rig.send(change_long_before ? tone_ms - 500 : tone_ms - 5, program_change(program));
    rig.send(tone_ms, note_on(60));
    rig.render(k_rate / 2); // up to 100 ms before the tone
    return rig.render(k_rate * 6 / 10);
}

class InstrumentReady : public ::testing::TestWithParam<Instrument> {};

// Only the instruments in use are in memory, yet each is there before its first tone: a tone 5 ms after
// its program change starts on time with the very attack of a tone whose program was chosen long before.
TEST_P(InstrumentReady, FirstToneAfterTheProgramChangeSoundsOnTimeWithItsFullAttack) {
    const int program = GetParam().program;
    const std::vector<float> at_once = render_after_program_change(program, false);
    const std::vector<float> long_before = render_after_program_change(program, true);
    const auto onset = find_onset(at_once, 1e-4F);
    ASSERT_TRUE(onset.has_value()) << "nothing audible";
    EXPECT_GE(*onset, 4800U - 32U); // the tone is due 100 ms = 4800 frames in
    EXPECT_LT(*onset, 4800U + 256U);
    EXPECT_EQ(find_onset(long_before, 1e-4F), onset);
    // The first 50 ms after the onset, in 2.5 ms steps: the attack rises as after an early program change.
    // (Not sample for sample: the chorus's slow sweep runs on while the synthesizer renders, and it rests
    // between tones.)
    const auto loudness = [](const std::vector<float>& sound, std::size_t from) {
        return rms_level(std::span<const float>(sound).subspan(from, k_rate / 400));
    };
    float loudest = 0.0F;
    float largest_difference = 0.0F;
    for (std::size_t from = *onset; from < *onset + k_rate / 20; from += k_rate / 400) {
        loudest = std::max(loudest, loudness(long_before, from));
        largest_difference =
            std::max(largest_difference, std::abs(loudness(at_once, from) - loudness(long_before, from)));
    }
    EXPECT_GT(loudest, 0.005F);
    EXPECT_LT(largest_difference, 0.1F * loudest);
}

INSTANTIATE_TEST_SUITE_P(Menu, InstrumentReady, ::testing::ValuesIn(k_instruments),
                         [](const ::testing::TestParamInfo<Instrument>& info) {
                             return std::string(info.param.menu_item);
                         });

// The attack of the tone at `onset` in `sound` against the same in `expected`, in 2.5 ms steps over its
// first 50 ms: the largest difference in loudness, as a share of the loudest step of `expected`.
float attack_difference(const std::vector<float>& sound, const std::vector<float>& expected,
                        std::size_t onset) {
    const auto loudness = [](const std::vector<float>& samples, std::size_t from) {
        return rms_level(std::span<const float>(samples).subspan(from, k_rate / 400));
    };
    float loudest = 0.0F;
    float largest_difference = 0.0F;
    for (std::size_t from = onset; from < onset + k_rate / 20; from += k_rate / 400) {
        loudest = std::max(loudest, loudness(expected, from));
        largest_difference =
            std::max(largest_difference, std::abs(loudness(sound, from) - loudness(expected, from)));
    }
    EXPECT_GT(loudest, 0.005F);
    return largest_difference / std::max(loudest, 1e-9F);
}

// A synthesizer that holds only the instrument in use, ready.
struct InUseRig : SynthRig {
    InUseRig()
        : SynthRig(SynthFluidsynth::default_soundfont_paths(), SynthFluidsynth::Loading::at_once,
                   SynthFluidsynth::instrument_programs(), SynthFluidsynth::program_notes(),
                   SynthFluidsynth::Holding::in_use) {
        EXPECT_TRUE(synth->wait_until_loaded(k_load_limit));
        EXPECT_EQ(synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    }

    // Chooses `program` at `at_ms` (rendered up to there), as the menu does, and renders 10 ms more while
    // the loader reads it; true once it is in memory.
    bool choose(int program, std::uint32_t at_ms) {
        render(static_cast<int>(at_ms - rendered_ms()) * (k_rate / 1000));
        send(at_ms, program_change(program));
        render(k_rate / 100);
        return synth->wait_until_holding(program, k_load_limit);
    }

    // Renders up to `at_ms`.
    void render_until(std::uint32_t at_ms) {
        render(static_cast<int>(at_ms - rendered_ms()) * (k_rate / 1000));
    }

    std::uint32_t rendered_ms() const {
        return k_origin_ms + static_cast<std::uint32_t>(frames / (k_rate / 1000));
    }

    std::vector<float> render(int count) {
        frames += count;
        return SynthRig::render(count);
    }

    long frames = 0;
};

class InstrumentInUse : public ::testing::TestWithParam<Instrument> {};

// Only the instrument in use is in memory. The menu's choice of another is read on the loader thread and
// taken over by the audio thread before its first tone, which then starts on time with the very attack
// of a tone whose program was in memory all along; the disk is never read on the audio thread.
TEST_P(InstrumentInUse, FirstToneAfterTheSwitchSoundsOnTimeWithItsFullAttack) {
    const int program = GetParam().program;
    InUseRig rig;
    // The piano is in use from the start: the switch to it comes from the marimba.
    if (program == 0) {
        ASSERT_TRUE(rig.choose(12, k_origin_ms + 10));
    }
    ASSERT_TRUE(rig.choose(program, k_origin_ms + 30));
    rig.send(k_origin_ms + 600, note_on(60));
    rig.render_until(k_origin_ms + 500);
    const std::vector<float> sound = rig.render(k_rate * 6 / 10);

    const std::vector<float> expected = render_after_program_change(program, true);
    const auto onset = find_onset(expected, 1e-4F);
    ASSERT_TRUE(onset.has_value()) << "nothing audible";
    EXPECT_EQ(find_onset(sound, 1e-4F), onset);
    EXPECT_LT(attack_difference(sound, expected, *onset), 0.1F);
    EXPECT_EQ(rig.synth->tones_before_instrument(), 0U);
    EXPECT_EQ(rig.synth->soundfont_reads_on_audio_thread(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Menu, InstrumentInUse, ::testing::ValuesIn(k_instruments),
                         [](const ::testing::TestParamInfo<Instrument>& info) {
                             return std::string(info.param.menu_item);
                         });

// A tone that comes before its newly chosen instrument is in memory is dropped: never the old instrument
// in its place, never a read of the disk on the audio thread. Once the instrument is there it plays.
TEST(EmbeddedSynth, ToneBeforeItsInstrumentIsReadIsDroppedRatherThanPlayedWithTheOldOne) {
    InUseRig rig;
    rig.send(k_origin_ms + 5, program_change(56)); // trumpet
    rig.send(k_origin_ms + 5, note_on(60));        // in the same block: the trumpet cannot be there yet
    EXPECT_LT(peak_level(rig.render(k_rate / 10)), 1e-4F) << "no piano in the trumpet's place";
    EXPECT_EQ(rig.synth->tones_before_instrument(), 1U);

    ASSERT_TRUE(rig.synth->wait_until_holding(56, k_load_limit));
    rig.send(k_origin_ms + 300, note_on(60));
    rig.render_until(k_origin_ms + 200);
    const std::vector<float> sound = rig.render(k_rate / 2);
    EXPECT_GT(peak_level(sound), 0.01F);
    const auto pitch =
        estimate_pitch_hz(std::span<const float>(sound).subspan(k_rate / 5, k_rate / 5), k_rate);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch, 261.63, 2.6);
    EXPECT_EQ(rig.synth->tones_before_instrument(), 1U);
    EXPECT_EQ(rig.synth->soundfont_reads_on_audio_thread(), 0U);
}

// Channel 1's volume, pitch bend range (set through its registered parameter) and pitch bend, and the
// device volume, sent before the switch, then middle C on the marimba.
void send_settings(SynthRig& rig, std::uint32_t from_ms) {
    for (const std::uint32_t message : {0x000065B0U, 0x000064B0U, 0x000C06B0U, // bend range 12 semitones
                                        0x002807B0U,                           // volume 40
                                        0x006000E0U}) {                        // bend up by half: +6
        rig.send(from_ms, message);
    }
    EngineCommand gain;
    gain.kind = EngineCommand::Kind::gain;
    gain.source = static_cast<std::uint8_t>(rig.source);
    gain.time_ms = from_ms;
    gain.value = 0.5F;
    rig.engine.send(gain);
}

// The new synthesizer carries on with every channel's settings as the old one had them: the tone sounds
// at the pitch and level it has where the instrument was in memory all along.
TEST(EmbeddedSynth, SwitchCarriesTheChannelSettingsOver) {
    InUseRig rig;
    send_settings(rig, k_origin_ms + 5);
    ASSERT_TRUE(rig.choose(12, k_origin_ms + 20));
    rig.send(k_origin_ms + 300, note_on(60));
    rig.render_until(k_origin_ms + 200);
    const std::vector<float> sound = rig.render(k_rate / 2);

    SynthRig reference;
    ASSERT_TRUE(reference.synth->wait_until_loaded(k_load_limit));
    send_settings(reference, k_origin_ms + 5);
    reference.send(k_origin_ms + 20, program_change(12));
    reference.send(k_origin_ms + 300, note_on(60));
    reference.render(k_rate / 5);
    const std::vector<float> expected = reference.render(k_rate / 2);

    const auto steady = [](const std::vector<float>& samples) {
        return std::span<const float>(samples).subspan(k_rate / 10 + k_rate / 50, k_rate / 10);
    };
    const auto pitch = estimate_pitch_hz(steady(sound), k_rate);
    ASSERT_TRUE(pitch.has_value());
    EXPECT_NEAR(*pitch, 261.63 * std::sqrt(2.0), 3.7); // six semitones up
    EXPECT_NEAR(rms_level(steady(sound)), rms_level(steady(expected)), 0.1F * rms_level(steady(expected)));
    EXPECT_GT(rms_level(steady(expected)), 1e-3F);
}

// The first tone after a program change on the device goes out at once: the playback sends from the GUI
// thread, which must not wait for the disk. Sent in the same block as the choice, it is dropped rather than
// played with the old instrument (had the device waited for the clarinet, it would have sounded); once
// the clarinet is in memory, the next tone plays it.
TEST(EmbeddedSynth, DeviceSendsTheFirstToneAfterAChoiceWithoutWaitingForTheInstrument) {
    InUseRig rig;
    ClockVirtual clock(k_origin_ms);
    MidiSystemDefault system(rig.engine, rig.source, clock, nullptr);
    const std::unique_ptr<MidiOut> device = system.open(0);
    ASSERT_NE(device, nullptr);

    device->short_message(program_change(71)); // clarinet
    device->short_message(note_on(60));
    EXPECT_LT(peak_level(rig.render(k_rate / 10)), 1e-4F) << "no piano in the clarinet's place";
    EXPECT_EQ(rig.synth->tones_before_instrument(), 1U) << "the device waited for the instrument";

    ASSERT_TRUE(rig.synth->wait_until_holding(71, k_load_limit));
    clock.set(rig.rendered_ms());
    device->short_message(note_on(60));
    EXPECT_GT(peak_level(rig.render(k_rate / 2)), 0.01F);
    EXPECT_EQ(rig.synth->tones_before_instrument(), 1U);
    EXPECT_EQ(rig.synth->soundfont_reads_on_audio_thread(), 0U);
}

// Every key and velocity the programs strike, with `program` chosen first, each tone 300 ms long and
// 600 ms after the one before; both channels.
std::vector<float> render_every_program_note(int program, HeardNotes notes) {
    SynthRig rig(SynthFluidsynth::default_soundfont_paths(), SynthFluidsynth::Loading::at_once,
                 SynthFluidsynth::instrument_programs(), notes);
    EXPECT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    rig.send(k_origin_ms, program_change(program));
    const HeardNotes heard = SynthFluidsynth::program_notes();
    std::uint32_t at = k_origin_ms + 100;
    for (int key = 0; key < HeardNotes::k_values; ++key) {
        for (int velocity = 0; velocity < HeardNotes::k_values; ++velocity) {
            if (heard.contains(key, velocity)) {
                rig.send(at, note_on(key, velocity));
                rig.send(at + 300, 0x007BB0);
                at += 600;
            }
        }
    }
    std::vector<float> stereo(2 * static_cast<std::size_t>((at - k_origin_ms + 500) * (k_rate / 1000)));
    for (std::size_t done = 0; done < stereo.size(); done += 2 * 256) {
        rig.manual->render(stereo.data() + done,
                           static_cast<int>(std::min<std::size_t>(256, (stereo.size() - done) / 2)));
    }
    return stereo;
}

class EveryProgramNote : public ::testing::TestWithParam<Instrument> {};

// The synthesizer reads only the zones of its presets that the programs' notes reach; each of those notes
// sounds sample for sample as with every zone of the preset read.
TEST_P(EveryProgramNote, SoundsAsWithTheWholePreset) {
    const int program = GetParam().program;
    const std::vector<float> reached = render_every_program_note(program, SynthFluidsynth::program_notes());
    const std::vector<float> whole = render_every_program_note(program, HeardNotes::every());
    ASSERT_EQ(reached.size(), whole.size());
    EXPECT_GT(peak_level(whole), 0.01F);
    std::size_t first_difference = 0;
    while (first_difference < whole.size() && reached[first_difference] == whole[first_difference]) {
        ++first_difference;
    }
    EXPECT_EQ(first_difference, whole.size()) << "first different frame " << first_difference / 2;
}

INSTANTIATE_TEST_SUITE_P(Menu, EveryProgramNote, ::testing::ValuesIn(k_instruments),
                         [](const ::testing::TestParamInfo<Instrument>& info) {
                             return std::string(info.param.menu_item);
                         });

TEST(EmbeddedSynth, ProgramWhoseSamplesAreNotHeldIsRefusedAndTheChannelKeepsItsInstrument) {
    SynthRig rig; // the menu's instruments only
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    rig.send(k_origin_ms, program_change(12)); // marimba
    rig.send(k_origin_ms + 10, program_change(k_flute));
    rig.send(k_origin_ms + 10, 0x000000B0);            // bank select: another bank's samples are not held
    rig.send(k_origin_ms + 10, program_change(0) + 9); // the drum channel's kits are not held either
    rig.send(k_origin_ms + 100, note_on(58));
    const std::vector<float> sound = rig.render(k_rate / 2);
    EXPECT_EQ(rig.synth->refused_programs(), 3U);

    SynthRig marimba;
    ASSERT_TRUE(marimba.synth->wait_until_loaded(k_load_limit));
    marimba.send(k_origin_ms, program_change(12));
    marimba.send(k_origin_ms + 100, note_on(58));
    const std::vector<float> expected = marimba.render(k_rate / 2);
    float largest_difference = 0.0F;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        largest_difference = std::max(largest_difference, std::abs(sound[i] - expected[i]));
    }
    EXPECT_GT(peak_level(sound), 0.01F);
    EXPECT_LT(largest_difference, 1e-4F) << "the marimba must sound on";
}

TEST(EmbeddedSynth, RestsWhenNothingSoundsAndTheNextToneStillLandsOnItsFrame) {
    SynthRig rig;
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    rig.render(k_rate / 10);
    EXPECT_TRUE(rig.synth->render_idle()) << "nothing played yet";

    rig.send(k_origin_ms + 100, note_on(60));
    rig.send(k_origin_ms + 300, 0x007BB0);
    rig.render(480); // 10 ms into the tone
    EXPECT_FALSE(rig.synth->render_idle()) << "a tone sounds";
    rig.render(k_rate / 5); // 10 ms after its stop: released, the reverberation rings on
    EXPECT_FALSE(rig.synth->render_idle()) << "its tail is still heard";
    rig.render(3 * k_rate); // release and reverberation die away
    EXPECT_TRUE(rig.synth->render_idle());

    // 3.5 s after the start, after seconds of rest: at frame 168000, within half a 64-frame block.
    rig.send(k_origin_ms + 3500, note_on(58));
    const std::vector<float> later = rig.render(k_rate / 2);
    constexpr std::size_t k_rendered_before = 4800 + 480 + 9600 + 144000;
    const auto onset = find_onset(later, 1e-4F);
    ASSERT_TRUE(onset.has_value());
    const auto onset_frame = static_cast<long long>(k_rendered_before + *onset);
    EXPECT_GE(onset_frame, 168000 - 32);
    EXPECT_LT(onset_frame, 168000 + 128);
}

// As a playback sends them when the tone/pause bar goes from 0.55 to 0.80 480 ms into a 1000 ms tone:
// the stop for 551 ms, sent ahead, is taken back and sent again for 801 ms. The tone sounds on until then.
TEST(EmbeddedSynth, AStopTakenBackBeforeItsTimeLetsTheToneSoundOnUntilTheNewStop) {
    SynthDeviceRig rig;
    ASSERT_TRUE(rig.open_when_loaded());
    MidiOut& device = *rig.device;
    device.short_message_at(program_change(71), k_origin_ms); // clarinet: it holds its level
    device.short_message_at(note_on(58), k_origin_ms);
    device.short_message_at(0x007BB0, k_origin_ms + 551);
    rig.render(k_rate * 48 / 100); // 480 ms
    EXPECT_TRUE(device.withdraw_at(0x007BB0, k_origin_ms + 551));
    device.short_message_at(0x007BB0, k_origin_ms + 801);
    const std::vector<float> rest = rig.render(k_rate);

    // From 480 ms: at 600..780 ms the tone still sounds; from 1.3 s (500 ms after its stop) it is over.
    const auto level = [&rest](int from_ms, int to_ms) {
        return peak_level(std::span<const float>(rest).subspan((from_ms - 480) * 48, (to_ms - from_ms) * 48));
    };
    EXPECT_GT(level(600, 780), 0.5F * level(500, 540));
    EXPECT_LT(level(1300, 1480), 0.05F * level(500, 540));
    EXPECT_EQ(rig.engine.late_withdraw_count(), 0U);
}

TEST(EmbeddedSynth, NoteOnThenAllNotesOffInTheSameMillisecondLeavesSilence) {
    SynthRig rig;
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    // As the playback's time limit sends them: a tone, then at once the stop for it.
    rig.send(k_origin_ms + 20, note_on(58));
    rig.send(k_origin_ms + 20, 0x007BB0);
    rig.render(k_rate / 2); // the release dies away within this
    // A held piano tone is still above 0.01 here; a released one has faded below 0.001.
    EXPECT_LT(peak_level(rig.render(k_rate / 2)), 1e-3F) << "the tone must not sound on";
}

TEST(EmbeddedSynth, MissingSoundfontGivesNoticeAndSilence) {
    const auto junk =
        std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_klangor_not_a_soundfont.sf2");
    std::ofstream(junk) << "RIFF but not really a soundfont";
    for (const auto holding : {SynthFluidsynth::Holding::every, SynthFluidsynth::Holding::in_use}) {
        SCOPED_TRACE(holding == SynthFluidsynth::Holding::every ? "every program held" : "instrument in use");
        SynthRig rig({"/no/such/file.sf2", junk.string(), std::filesystem::temp_directory_path().string()},
                     SynthFluidsynth::Loading::at_once, SynthFluidsynth::instrument_programs(),
                     SynthFluidsynth::program_notes(), holding);
        ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
        EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::missing);
        EXPECT_EQ(rig.synth->notice(), SynthFluidsynth::k_missing_notice);
        EXPECT_EQ(rig.engine.notice(), SynthFluidsynth::k_missing_notice);
        EXPECT_TRUE(rig.synth->soundfont_path().empty());
        EXPECT_FALSE(rig.synth->wait_until_holding(0, std::chrono::milliseconds(0)));
        rig.send(k_origin_ms, program_change(12));
        rig.send(k_origin_ms, note_on(60));
        const std::vector<float> sound = rig.render(k_rate / 4);
        EXPECT_EQ(peak_level(sound), 0.0F);
    }
    std::filesystem::remove(junk);
}

TEST(EmbeddedSynth, SwitchedOffSynthIsSilentWithoutNotice) {
    AudioEngine engine(k_rate);
    auto owned = std::make_unique<SynthFluidsynth>(k_rate, SynthFluidsynth::default_soundfont_paths(),
                                                   SynthFluidsynth::Loading::never);
    SynthFluidsynth* synth = owned.get();
    engine.add_source(std::move(owned));
    EXPECT_EQ(synth->state(), SynthFluidsynth::State::off);
    EXPECT_TRUE(synth->wait_until_loaded(std::chrono::milliseconds(0)));
    EXPECT_EQ(engine.notice(), "");
}

TEST(EmbeddedSynth, DeviceVolumeSetsTheGainAndResetSilences) {
    SynthDeviceRig rig;
    ASSERT_TRUE(rig.open_when_loaded());
    MidiOut& device = *rig.device;

    device.short_message(program_change(73));
    ASSERT_TRUE(rig.system.set_volume(0, 0));
    device.short_message(note_on(60));
    const float muted = peak_level(rig.render(k_rate / 4));

    rig.clock.advance(250);
    ASSERT_TRUE(rig.system.set_volume(k_midi_mapper_id, k_midi_full_volume)); // through the mapper
    device.short_message(note_on(58));
    const float loud = peak_level(rig.render(k_rate / 4));

    rig.clock.advance(250);
    device.reset();
    rig.render(k_rate); // the release and the reverberation die away
    const float after_reset = peak_level(rig.render(k_rate / 4));

    EXPECT_LT(muted, 1e-6F);
    EXPECT_GT(loud, 0.01F);
    EXPECT_LT(after_reset, 1e-4F);
}

} // namespace
} // namespace klangor
