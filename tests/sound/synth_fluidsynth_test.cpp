#include "sound/synth_fluidsynth.h"

#include "platform/clock_virtual.h"
#include "sound/audio_engine.h"
#include "sound/midi_system_default.h"
#include "tests/support/manual_output.h"
#include "tests/support/signal_analysis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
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
                      SynthFluidsynth::Loading loading = SynthFluidsynth::Loading::at_once) {
        auto owned = std::make_unique<SynthFluidsynth>(k_rate, std::move(paths), loading);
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

constexpr std::uint32_t note_on(int key, int velocity = 100) {
    return 0x90U + static_cast<std::uint32_t>(key) * 256U + static_cast<std::uint32_t>(velocity) * 65536U;
}
constexpr std::uint32_t program_change(int program) {
    return 0xC0U + static_cast<std::uint32_t>(program) * 256U;
}

struct PitchCase {
    int program;
    int key;
    double expected_hz;
};

class EmbeddedSynthPitch : public ::testing::TestWithParam<PitchCase> {};

// One second of the left channel with `program` striking `key` at `note_ms` after the start.
std::vector<float> render_note(int program, int key, std::uint32_t note_ms) {
    SynthRig rig;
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

TEST(EmbeddedSynth, WhileLoadingKeepsTheProgramChangeAndDropsTheTone) {
    SynthRig rig(SynthFluidsynth::default_soundfont_paths(), SynthFluidsynth::Loading::on_request);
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

TEST(EmbeddedSynth, NoteOnThenAllNotesOffInTheSameMillisecondLeavesSilence) {
    SynthRig rig;
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    // As the playback's time limit sends them: a tone, then at once the stop for it.
    rig.send(k_origin_ms + 20, note_on(69));
    rig.send(k_origin_ms + 20, 0x007BB0);
    rig.render(k_rate / 2); // the release dies away within this
    // A held piano A is still above 0.01 here; a released one has faded below 0.001.
    EXPECT_LT(peak_level(rig.render(k_rate / 2)), 1e-3F) << "the tone must not sound on";
}

TEST(EmbeddedSynth, MissingSoundfontGivesNoticeAndSilence) {
    const auto junk =
        std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_klangor_not_a_soundfont.sf2");
    std::ofstream(junk) << "RIFF but not really a soundfont";
    SynthRig rig({"/no/such/file.sf2", junk.string(), std::filesystem::temp_directory_path().string()});
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    EXPECT_EQ(rig.synth->state(), SynthFluidsynth::State::missing);
    EXPECT_EQ(rig.synth->notice(), SynthFluidsynth::k_missing_notice);
    EXPECT_EQ(rig.engine.notice(), SynthFluidsynth::k_missing_notice);
    EXPECT_TRUE(rig.synth->soundfont_path().empty());
    rig.send(k_origin_ms, note_on(60));
    const std::vector<float> sound = rig.render(k_rate / 4);
    EXPECT_EQ(peak_level(sound), 0.0F);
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
    SynthRig rig;
    ASSERT_TRUE(rig.synth->wait_until_loaded(k_load_limit));
    ASSERT_EQ(rig.synth->state(), SynthFluidsynth::State::ready);
    ClockVirtual clock(k_origin_ms);
    MidiSystemDefault system(rig.engine, rig.source, clock, nullptr);
    auto device = system.open(0);
    ASSERT_NE(device, nullptr);

    device->short_message(program_change(73));
    ASSERT_TRUE(system.set_volume(0, 0));
    device->short_message(note_on(60));
    const float muted = peak_level(rig.render(k_rate / 4));

    clock.advance(250);
    ASSERT_TRUE(system.set_volume(k_midi_mapper_id, k_midi_full_volume)); // through the mapper
    device->short_message(note_on(62));
    const float loud = peak_level(rig.render(k_rate / 4));

    clock.advance(250);
    device->reset();
    rig.render(k_rate); // the release and the reverberation die away
    const float after_reset = peak_level(rig.render(k_rate / 4));

    EXPECT_LT(muted, 1e-6F);
    EXPECT_GT(loud, 0.01F);
    EXPECT_LT(after_reset, 1e-4F);
}

} // namespace
} // namespace klangor
