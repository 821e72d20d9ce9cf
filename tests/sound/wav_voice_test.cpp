/*
 * Tests a sample-playing voice and its control by running them in an audio engine whose output is
 * rendered by hand, so every sample can be checked against the millisecond a tone action names.
 * The rig writes recordings into a folder of its own, presses the panel's WAV button to build the
 * voice, sends tone starts, rests and stops stamped with future times, and renders the left and
 * right channels up to a chosen time. Expected values come from the constant, ramp and sine
 * recordings built here, multiplied by gains in centibels, where gain = 10^(cB/2000). Tables cover
 * when actions take effect, pitch against rate, failed set-ups and accepted sample formats. The
 * last tests check that sample buffers handed to the audio side come back through take_retired.
 */
#include "sound/wav_voice.h"

#include "core/note_slots.h"
#include "core/playback_scheduler.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_virtual.h"
#include "platform/midi_system_recording.h"
#include "sound/audio_engine.h"
#include "sound/midi_output.h"
#include "sound/sound_panel.h"
#include "sound/wav_voice_control.h"
#include "tests/sound/wave_bytes.h"
#include "tests/support/manual_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

namespace klangor {
namespace {

namespace fs = std::filesystem;
using test::append_16;
using test::append_32;
using test::Bytes;
using test::chunk;
using test::join;
using test::riff;

constexpr double k_level_gain = 0.5623413251903491; // 10^(-500/2000), -5 dB
// Gain the tests expect from soft tones and from the panel's sound test.
constexpr double k_soft_gain = 0.3981071705534972;  // 10^(-800/2000), -8 dB

// 16-bit mono PCM bytes of `value(i)` for `count` frames.
Bytes pcm16(std::size_t count, const std::function<double(std::size_t)>& value) {
    // Each value is scaled by 32767 and rounded, and then cast through int16 so that negatives
    // keep their two's-complement bits. For example, 0.5 gives lround(16383.5) = 16384. Values
    // must stay within [-1, 1] to fit in 16 bits.
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        append_16(out,
                  static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value(i) * 32767.0))));
    }
    return out;
}

// Builds a RIFF WAVE file from a format chunk (tag 1, one channel, the given rate, 16 bits) and a
// data chunk holding the samples unchanged.
Bytes mono16_file(const Bytes& samples, std::uint32_t rate = 44100) {
    return riff("WAVE", join({chunk("fmt ", test::pcm_fields(1, 1, rate, 16)), chunk("data", samples)}));
}

// A recording that holds `level` in every frame: its output shows the voice's gain directly.
Bytes constant_file(double level, std::size_t frames = 44100) {
    // The default of 44100 frames is one second at the default rate of 44100 Hz.
    return mono16_file(pcm16(frames, [level](std::size_t) { return level; }));
}

Bytes sine_file(double frequency_hz, std::uint32_t rate, double seconds) {
    // The fractional frame is truncated, so 3.0 s at 44100 Hz gives 132300 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    return mono16_file(pcm16(frames,
                             [&](std::size_t i) {
                                 // The amplitude of 0.8 leaves headroom below full scale, so
                                 // rounding in pcm16 never overflows.
                                 return 0.8 * std::sin(2.0 * std::numbers::pi * frequency_hz *
                                                       static_cast<double>(i) / rate);
                             }),
                       rate);
}

// The voice in an engine on a virtual clock, its control attached to a program's parameters and MIDI
// output, and the recordings in a folder of their own.
class WavVoiceRig : public ::testing::Test {
public:
    // The order of steps matters. The voice must join the engine before the manual output starts,
    // because the handover test shows add_source returns -1 once output is running. The raw
    // pointer and source index are kept for the control and for the checks, while the engine owns
    // the voice.
    explicit WavVoiceRig(int output_rate = 44100) : output_rate_(output_rate), engine(output_rate) {
        // The folder name includes the process id and the test's name, so tests never share or
        // overwrite each other's recordings.
        fs::create_directories(folder);
        auto owned = std::make_unique<WavVoice>(output_rate);
        voice = owned.get();
        source = engine.add_source(std::move(owned));
        // Output channel 0 is driven only by explicit render calls, so no samples are produced
        // unless a test asks for them.
        manual = &start_manual_output(engine, 0);
        control =
            std::make_unique<WavVoiceControl>(engine, voice, source, clock, std::vector<fs::path>{folder});
        control->attach(parameters, midi, sound_panel);
        midi.midi_startup();
    }
    // Destroys the control while the engine, MIDI output and panel it was attached to still exist,
    // and only then deletes the folder with every recording in it.
    ~WavVoiceRig() override {
        control.reset();
        fs::remove_all(folder);
    }

    void write_file(const std::string& name, const Bytes& bytes) {
        // Binary mode keeps the bytes unchanged, and trunc lets a test replace a file written
        // earlier under the same name.
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Converts a time to an output frame index, rounded to the nearest frame. For example, 100 ms
    // at 44100 Hz is frame 4410, and 1.5 ms is llround(66.15) = 66 frames (72 at 48000 Hz).
    long long frame_of(double ms) const { return std::llround(ms * output_rate_ / 1000.0); }

    // Renders up to the frame heard at `ms`; the left channel collects in `left`.
    void render_until(double ms) {
        // Frames are appended without gaps from the start, so left[i] is output frame i. A time at
        // or before what has already been rendered renders nothing more.
        const long long end = frame_of(ms);
        std::vector<float> block;
        // Renders in blocks of at most 300 frames, and the last block is shortened so that left
        // ends exactly at frame_of(ms).
        while (static_cast<long long>(left.size()) < end) {
            const int frames =
                static_cast<int>(std::min<long long>(300, end - static_cast<long long>(left.size())));
            // The block is interleaved stereo: even slots hold the left channel and odd slots hold
            // the right.
            block.assign(2 * static_cast<std::size_t>(frames), 0.0F);
            manual->render(block.data(), frames);
            for (int i = 0; i < frames; ++i) {
                left.push_back(block[2 * static_cast<std::size_t>(i)]);
                right.push_back(block[2 * static_cast<std::size_t>(i) + 1]);
            }
        }
    }

    // at() throws for a time whose frame has not been rendered yet, so each test renders past
    // every time it reads. For example, render_until(400) covers at_ms(399.9) but not at_ms(400).
    float at_ms(double ms) const { return left.at(static_cast<std::size_t>(frame_of(ms))); }

    int output_rate_;
    fs::path folder =
        fs::temp_directory_path() / ("klangor-wav-voice-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The virtual clock starts at 0 ms and moves only when a test calls set or advance.
    ClockVirtual clock{0};
    AudioEngine engine;
    WavVoice* voice = nullptr;
    int source = -1;
    AudioDriverManual* manual = nullptr;
    // Several tests rely on these defaults starting in MIDI mode with the MIDI pitch table.
    ExerciseParameters parameters = trainer1_defaults();
    MidiSystemRecording system{{RecordedDevice{"Synth"}}, std::nullopt};
    MidiOutput midi{system, TrainerVariant::trainer1};
    SoundPanel sound_panel{midi, parameters};
    std::unique_ptr<WavVoiceControl> control;
    // Rendered output, one float per frame per channel, filled by render_until.
    std::vector<float> left;
    std::vector<float> right;
};

using WavVoiceTest = WavVoiceRig;

// Before the WAV button is pressed there is neither a sound system nor a voice buffer. The press
// builds the buffer, leaves MIDI mode, switches to the WAV pitch table and reports no error, yet
// no tone has been started.
TEST_F(WavVoiceTest, StartUpHasNoVoiceAndTheWavButtonBuildsOneThatLoopsSilently) {
    write_file("piano.wav", constant_file(0.5));
    EXPECT_FALSE(control->has_dsound());
    EXPECT_FALSE(control->has_voice_buffer());

    // The panel's button routes to the control that attach connected it to.
    sound_panel.wav_button_click();
    EXPECT_TRUE(control->has_voice_buffer());
    EXPECT_FALSE(parameters.midi_mode);
    EXPECT_EQ(parameters.pitch_levels, k_wav_pitch_levels);
    EXPECT_EQ(sound_panel.panel().edit3_text, "WAV MODE");
    EXPECT_EQ(control->last_report(), "");
    render_until(500);
    // Every frame of the first 500 ms must be exactly zero, not merely quiet.
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0F; }));
}

// The engine leaves a silent voice out, and a tone after that still starts on its frame with the
// recording's first frame (ToneActions); it never leaves out a tone or its fade.
TEST_F(WavVoiceTest, RestsOnlyWhileNothingOfItIsHeard) {
    // The voice is built at time 0, and render_idle reports whether the engine may skip it.
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    render_until(50);
    EXPECT_TRUE(voice->render_idle()) << "the loop runs at silence";
    // The first argument is the playback rate. 44100 matches the recording's own rate, so the
    // recording plays at its original speed.
    control->tone_start_level(44100, 100);
    control->tone_stop(300);
    render_until(150);
    EXPECT_FALSE(voice->render_idle()) << "a tone sounds";
    render_until(350);
    EXPECT_FALSE(voice->render_idle()) << "its fade is heard";
    render_until(500);
    EXPECT_TRUE(voice->render_idle()) << "the fade has ended at silence";
    // The stop at 300 ms fades out over 100 ms, so from 400 ms on the output is exact silence. 450
    // ms is 50 ms past that point.
    EXPECT_EQ(left[static_cast<std::size_t>(frame_of(450))], 0.0F);
}

// One tone action, the frame where it lands and the value the constant 0.5 recording has there.
struct ActionCase {
    // Used to name each instantiated test.
    const char* name;
    // Sends one tone action for the given time in milliseconds.
    std::function<void(WavVoiceControl&, std::uint32_t)> act;
    // Expected gain 5 ms after the action. With the constant 0.5 recording the sample there reads
    // 0.5 times this gain, whatever rate the action plays at.
    double gain_after;
};

// Runs the same rig once per ActionCase row.
class ToneActions : public WavVoiceRig, public ::testing::WithParamInterface<ActionCase> {};

// A level tone starts at 100 ms, and the row's action is sent for 250 ms while the clock still
// reads 0.
TEST_P(ToneActions, TakeEffectAtTheFrameOfTheirTime) {
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_level(44100, 100);
    // Sent ahead of its time: the voice places it, the caller is not held.
    GetParam().act(*control, 250);
    // The action only queues work: the call returns without advancing the virtual clock.
    EXPECT_EQ(clock.time_ms(), 0U);
    render_until(400);
    // Frame 4409 is the last frame before the tone and must be exact zero.
    EXPECT_EQ(left[static_cast<std::size_t>(frame_of(100)) - 1], 0.0F) << "nothing before the tone";
    EXPECT_NEAR(at_ms(100), 0.5 * k_level_gain, 1e-4) << "the first frame is the recording's first frame";
    // The frame just before 250 ms still carries the level tone. The check at 255 ms comes 5 ms
    // after the action, past the 1.5 ms ramp, and allows 1e-3 plus 5% of the expected value.
    EXPECT_NEAR(left[static_cast<std::size_t>(frame_of(250)) - 1], 0.5 * k_level_gain, 1e-4);
    // Volume steps take 1.5 ms; starts and fades act from their frame on.
    EXPECT_NEAR(at_ms(255), 0.5 * GetParam().gain_after, 1e-3 + 0.5 * GetParam().gain_after * 0.05);
}

// For the stop row, -975 cB is -500 - 9500 × 5/100, which gives the gain 10^(-975/2000) ≈ 0.3255.
// The rest row expects exact silence after its ramp.
INSTANTIATE_TEST_SUITE_P(
    Table, ToneActions,
    ::testing::Values(
        ActionCase{"level", [](WavVoiceControl& c, std::uint32_t t) { c.tone_start_level(29300, t); },
                   k_level_gain},
        ActionCase{"loud", [](WavVoiceControl& c, std::uint32_t t) { c.tone_start_loud(t); }, 1.0},
        ActionCase{"soft", [](WavVoiceControl& c, std::uint32_t t) { c.tone_start_soft(t); }, k_soft_gain},
        ActionCase{"rest", [](WavVoiceControl& c, std::uint32_t t) { c.tone_rest(t); }, 0.0},
        // 5 ms into the fade from -500 to -10000 in 100 ms: -975 cB.
        ActionCase{"stop", [](WavVoiceControl& c, std::uint32_t t) { c.tone_stop(t); }, 0.3254618242}),
    [](const auto& info) { return std::string(info.param.name); });

// A loud tone (gain 1.0) starts at 100 ms and a rest at 200 ms cuts it to zero through a linear
// ramp.
TEST_F(WavVoiceTest, AVolumeStepIsRampedOverAMillisecondAndAHalf) {
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_loud(100);
    control->tone_rest(200);
    render_until(300);
    // At 44100 Hz, 200 ms is frame 8820.
    const auto step = static_cast<std::size_t>(frame_of(200));
    // At 44100 Hz, the 1.5 ms ramp is 66 frames.
    const auto ramp = static_cast<std::size_t>(frame_of(1.5));
    EXPECT_NEAR(left[step], 0.5, 1e-6) << "the step starts at its frame";
    // Frame 8853 lies 33 frames into the ramp, so a linear fall from 0.5 reads about 0.25.
    EXPECT_NEAR(left[step + ramp / 2], 0.25, 0.02) << "half way down half way through";
    // Frame 8886, the first frame after the ramp, must be exactly zero.
    EXPECT_EQ(left[step + ramp], 0.0F) << "exact silence after the ramp";
    // No step between neighbouring frames may exceed the even slope 0.5/66 ≈ 0.0076, plus 1e-3 of
    // slack.
    for (std::size_t i = step; i < step + ramp; ++i) {
        EXPECT_LT(std::abs(left[i + 1] - left[i]), 0.5 / static_cast<double>(ramp) + 1e-3)
            << "no jump at " << i;
    }
}

// A level tone (-500 cB) starts at 100 ms and is stopped at 600 ms. Its fade must be a straight
// line in centibels that reaches -10000 cB in 100 ms, and after that the output must be exact
// zero.
TEST_F(WavVoiceTest, TheFadeFallsLinearlyInCentibelsToSilenceWithin100Ms) {
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_level(44100, 100);
    control->tone_stop(600);
    render_until(800);
    for (const double after_ms : {25.0, 50.0, 75.0, 99.0}) {
        // For example, 50 ms into the fade the expected level is -500 - 4750 = -5250 cB.
        const double expected_cb = -500.0 - 9500.0 * after_ms / 100.0;
        // The recording holds a constant 0.5, so the sample divided by 0.5 is the gain, and
        // 2000·log10 converts that gain back to centibels.
        const double measured_cb = 2000.0 * std::log10(at_ms(600 + after_ms) / 0.5);
        EXPECT_NEAR(measured_cb, expected_cb, 5.0) << after_ms << " ms into the fade";
    }
    // From 700 ms (frame 30870) to the end of the render, every frame must be exact zero.
    for (std::size_t i = static_cast<std::size_t>(frame_of(700)); i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.0F) << "silent from 100 ms after the stop, frame " << i;
    }
}

TEST_F(WavVoiceTest, ATonStartCancelsTheFadeAndBeginsAtTheFirstFrame) {
    // A saw tooth of 100 frames, so the value tells the frame of the recording.
    write_file("piano.wav",
               mono16_file(pcm16(44100, [](std::size_t i) { return 0.1 + 0.4 * (i % 100) / 100.0; })));
    // The recording and the output both run at 44100 Hz and the tones play at 44100, so each
    // output frame advances the recording by exactly one frame.
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_level(44100, 100);
    control->tone_stop(200);
    control->tone_start_level(44100, 220);
    render_until(400);
    const auto frame_220 = static_cast<std::size_t>(frame_of(220));
    // The fading tone dies away over 1.5 ms beside the new one; from then on only the new tone sounds.
    const auto after_tail = static_cast<std::size_t>(frame_of(1.5)) + 1;
    EXPECT_NEAR(left[frame_220 + after_tail], k_level_gain * (0.1 + 0.4 * (after_tail % 100) / 100.0), 1e-4);
    // 330 ms is 110 ms, or 4851 frames, after the restart. Frame 4851 mod 100 = 51 gives 0.304,
    // times the level gain, which shows the cancelled fade has not come back.
    EXPECT_NEAR(at_ms(330), k_level_gain * (0.1 + 0.4 * (4851 % 100) / 100.0), 1e-4)
        << "the fade did not come back";
}

// Frequency of a steady tone from its rising zero crossings, interpolated between samples.
double crossing_frequency(const std::vector<float>& mono, std::size_t from, std::size_t to, int rate) {
    // A negative value marks that no crossing has been found yet. Crossing positions are always at
    // least from, so they are never negative.
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (mono[i - 1] < 0.0F && mono[i] >= 0.0F) {
            // Linear interpolation between the two samples: with a = mono[i-1] < 0 and b = mono[i]
            // ≥ 0, the zero lies a/(a-b) of a frame past i-1.
            const double at = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
            if (first < 0) {
                first = at;
            }
            last = at;
            ++crossings;
        }
    }
    // Counts the cycles between the first and last crossings and divides by the time between them,
    // which avoids partial cycles at the ends. Fewer than two crossings give 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Output at 48 kHz: the pitch follows the rate alone, whatever the output's rate is.
class PitchAtRate : public WavVoiceRig, public ::testing::WithParamInterface<std::int32_t> {
public:
    // The recording stays at 44100 Hz while the output runs at 48000 Hz.
    PitchAtRate() : WavVoiceRig(48000) {}
};

// A 261.63 Hz sine recorded at 44100 Hz is played at each rate in the table, and its frequency is
// measured at the output.
TEST_P(PitchAtRate, IsTheRecordedPitchTimesRateOverItsOwnRate) {
    write_file("piano.wav", sine_file(261.63, 44100, 3.0));
    ASSERT_TRUE(control->wav_button_click());
    // Starts at 10 ms, so the window from 100 to 1400 ms holds only the steady tone.
    control->tone_start_level(GetParam(), 10);
    render_until(1500);
    const double measured = crossing_frequency(left, static_cast<std::size_t>(frame_of(100)),
                                               static_cast<std::size_t>(frame_of(1400)), 48000);
    // For example, the rate 26200 gives 26200/44100 × 261.63 ≈ 155.44 Hz. The tolerance is 0.1% of
    // the expected value.
    const double expected = GetParam() / 44100.0 * 261.63;
    EXPECT_NEAR(measured, expected, expected * 0.001);
}

INSTANTIATE_TEST_SUITE_P(WavPitchTable, PitchAtRate,
                         ::testing::Values(26200, 29300, 32900, 34600, 38800, 44100));

// The recording rises linearly from 0 by 1/44100 per frame, so each output sample tells how far
// into the recording playback has reached.
TEST_F(WavVoiceTest, ARateOutsideTheRangeKeepsThePreviousRate) {
    write_file("piano.wav", mono16_file(pcm16(44100, [](std::size_t i) { return i / 44100.0; })));
    ASSERT_TRUE(control->wav_button_click());
    // 22050 is half the recording's rate, so playback runs at half speed.
    control->tone_start_level(22050, 100);
    control->tone_start_level(99, 200);     // too low
    control->tone_start_level(200001, 300); // too high
    render_until(400);
    // Half speed after each rewind: 50 ms in, frame 1102.5 of the recording.
    EXPECT_NEAR(at_ms(250), k_level_gain * 1102.5 / 44100.0, 1e-4);
    // Both out-of-range calls still restart the recording, but it keeps playing at 22050. Because
    // the ramp is linear, the value between recording frames 1102 and 1103 reads exactly
    // 1102.5/44100.
    EXPECT_NEAR(at_ms(350), k_level_gain * 1102.5 / 44100.0, 1e-4);
}

// Loud and soft starts take no rate argument. The expected values show that both play at 34600 and
// both restart the recording.
TEST_F(WavVoiceTest, LoudAndSoftTonesPlayAtTheirOwnRate) {
    write_file("piano.wav", mono16_file(pcm16(44100, [](std::size_t i) { return i / 44100.0; })));
    ASSERT_TRUE(control->wav_button_click());
    // A loud tone has gain 1.0, so at 150 ms the sample equals the position in the recording,
    // 1730/44100 ≈ 0.0392.
    control->tone_start_loud(100);
    control->tone_start_soft(200);
    render_until(300);
    // 50 ms at 34600 Hz: frame 1730 of the recording.
    EXPECT_NEAR(at_ms(150), 1730.0 / 44100.0, 1e-4);
    // The soft tone restarts at 200 ms, so 50 ms later it reads the same frame, 1730, scaled by
    // the soft gain.
    EXPECT_NEAR(at_ms(250), k_soft_gain * 1730.0 / 44100.0, 1e-4);
}

// A 441 Hz sine is played loud, then level, then soft, at 300 ms intervals. Peak levels in
// decibels taken away from the changes must differ by -5 dB and -8 dB.
TEST_F(WavVoiceTest, VolumesAreInHundredthsOfADecibel) {
    write_file("piano.wav", sine_file(441, 44100, 1.0));
    ASSERT_TRUE(control->wav_button_click());
    // The tone starts at 0 ms. All three tones restart the same sine, and the rates differ only in
    // pitch, which leaves peak height unchanged.
    control->tone_start_loud(0);
    control->tone_start_level(34600, 300);
    control->tone_start_soft(600);
    render_until(900);
    // Returns the largest absolute left-channel sample in the window, in decibels. For example, a
    // peak of 0.8 gives about -1.94 dB.
    const auto peak = [this](double from_ms, double to_ms) {
        float result = 0.0F;
        for (auto i = static_cast<std::size_t>(frame_of(from_ms));
             i < static_cast<std::size_t>(frame_of(to_ms)); ++i) {
            result = std::max(result, std::abs(left[i]));
        }
        return 20.0 * std::log10(result);
    };
    const double loud_db = peak(50, 250);
    EXPECT_NEAR(peak(350, 550) - loud_db, -5.0, 0.05);
    EXPECT_NEAR(peak(650, 850) - loud_db, -8.0, 0.05);
    // -10000 cB counts as silence and gives exactly zero, not 10^-5.
    EXPECT_FLOAT_EQ(gain_of_volume(-10000), 0.0F);
    // -2000 cB is one tenth: 10^(-2000/2000) = 0.1.
    EXPECT_NEAR(gain_of_volume(-2000), 0.1, 1e-12);
}

// The panel's sound test plays the recording at the soft gain. Its rate is the recording's own
// rate before any tone has played, and the last tone's rate afterwards.
TEST_F(WavVoiceTest, SoundTestInWavModeRewindsAtTheLastRateAndReleaseSilences) {
    write_file("piano.wav", mono16_file(pcm16(44100, [](std::size_t i) { return i / 44100.0; })));
    ASSERT_TRUE(control->wav_button_click());
    // The panel stamps its actions with the clock's current time, so the clock is set before each
    // press and release.
    clock.set(100);
    sound_panel.sound_test_press(); // right after the set-up: the recording's own rate
    clock.set(200);
    sound_panel.sound_test_release();
    control->tone_start_level(22050, 300);
    control->tone_stop(350);
    clock.set(600);
    sound_panel.sound_test_press(); // now the rate of the last melody tone
    render_until(700);
    // Press at 100 ms at 44100: 50 ms later the recording has reached frame 2205, which reads 0.05
    // × soft gain.
    EXPECT_NEAR(at_ms(150), k_soft_gain * 2205.0 / 44100.0, 1e-4);
    // The release at 200 ms ramps down over 1.5 ms, so the output is exactly zero by 202 ms.
    EXPECT_EQ(at_ms(202), 0.0F) << "silent 2 ms after the release";
    // The press at 600 ms reuses the rate 22050 from the tone at 300 ms: 50 ms at half speed is
    // frame 1102.5.
    EXPECT_NEAR(at_ms(650), k_soft_gain * 1102.5 / 44100.0, 1e-4);
    // In WAV mode the sound test must not send this short message to the recorded MIDI system.
    EXPECT_THAT(system.log(), ::testing::Not(::testing::Contains(MidiCall::short_message(0, 0x007F3290))));
}

// Leaving WAV mode silences both the tone already sounding and a tone queued for a later time,
// while the voice buffer is kept.
TEST_F(WavVoiceTest, PressingMidiSilencesASoundingWavTone) {
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_level(44100, 100);
    // The first MIDI click, at 150 ms, cuts the sounding tone through the 1.5 ms ramp, so 152 ms
    // is zero.
    clock.set(150);
    sound_panel.midi_button_click();
    // A tone the playback had already sent for later is silenced as well.
    control->tone_start_level(44100, 300);
    // The tone queued for 300 ms is still pending when the second click at 290 ms arrives. The
    // check at 303 ms shows that it never sounds.
    clock.set(290);
    sound_panel.midi_button_click();
    render_until(2000);
    EXPECT_GT(at_ms(149), 0.1F);
    EXPECT_EQ(at_ms(152), 0.0F);
    EXPECT_EQ(at_ms(303), 0.0F);
    EXPECT_EQ(at_ms(1999), 0.0F);
    EXPECT_TRUE(parameters.midi_mode);
    EXPECT_EQ(parameters.pitch_levels, k_midi_pitch_levels);
    EXPECT_TRUE(control->has_voice_buffer()) << "the voice stays, looping silently";
}

// In WAV mode, choosing another instrument rebuilds the voice from that instrument's file. The
// constant -0.25 of the second file shows which recording is playing.
TEST_F(WavVoiceTest, AnInstrumentChangeInTheMiddleOfAMelodyRebuildsTheVoice) {
    write_file("piano.wav", constant_file(0.5));
    write_file("marimba.wav", constant_file(-0.25));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_level(44100, 100);
    clock.set(150);
    // The log is cleared here so that only MIDI traffic caused by the instrument click is checked
    // below.
    system.clear_log();
    control->MARIMBA1Click();
    EXPECT_EQ(parameters.instrument_file, "marimba.wav");
    control->tone_start_level(44100, 200);
    render_until(300);
    EXPECT_NEAR(at_ms(149), 0.5 * k_level_gain, 1e-4);
    // The click at 150 ms cuts the sounding piano tone, so 152 ms is already past the ramp.
    EXPECT_EQ(at_ms(152), 0.0F) << "the rebuild silences the old voice";
    EXPECT_NEAR(at_ms(250), -0.25 * k_level_gain, 1e-4) << "the next tone comes from the new recording";
    EXPECT_THAT(system.log(), ::testing::IsEmpty()) << "no program change in WAV mode";
}

// In MIDI mode an instrument click sends exactly one short message on port 0 and only stores the
// file name. No sound system is created until the WAV button is pressed.
TEST_F(WavVoiceTest, InMidiModeAnInstrumentIsAProgramChangeAndTheFileIsRemembered) {
    write_file("koto.wav", constant_file(0.5));
    system.clear_log();
    control->KOTO1Click();
    EXPECT_THAT(system.log(), ::testing::ElementsAre(MidiCall::short_message(0, 0x007F6BC0)));
    EXPECT_FALSE(control->has_dsound());
    EXPECT_EQ(parameters.instrument_file, "koto.wav");
    // The new voice is loaded from the remembered file inside the control's folder.
    EXPECT_TRUE(control->wav_button_click()) << "a later WAV press builds the voice from that file";
    EXPECT_EQ(control->instrument_path(), folder / "koto.wav");
}

// A file and the report its set-up gives; every one leaves the mode and the pitch table as they were.
struct FailureCase {
    // Used to name each instantiated test.
    const char* name;
    // Writes the faulty piano.wav into the rig's folder, or writes nothing at all.
    std::function<void(WavVoiceRig&)> prepare;
    // The exact text that last_report must hold after the failed WAV press.
    const char* report;
};

// Runs the rig once per FailureCase. No row's set-up ever produces a voice buffer.
class SetUpFailure : public WavVoiceRig, public ::testing::WithParamInterface<FailureCase> {};

// Builds a short file with a chosen format tag, channel count and bit depth, at 44100 Hz and with
// 64 bytes of data.
Bytes format_file(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const Bytes& extra = {}) {
    Bytes fmt = test::pcm_fields(tag, channels, 44100, bits);
    // Any tag other than PCM (1) gets a 16-bit extension size followed by the extra bytes, so even
    // an empty extra adds a zero size field.
    if (tag != 1) {
        append_16(fmt, static_cast<std::uint16_t>(extra.size()));
        fmt.insert(fmt.end(), extra.begin(), extra.end());
    }
    return riff("WAVE", join({chunk("fmt ", fmt), chunk("data", Bytes(64, 0x40))}));
}

// Each failing file must leave the mode text, MIDI mode and the MIDI pitch table as they were, and
// must leave no voice buffer behind.
TEST_P(SetUpFailure, ReportsAndLeavesTheModeUnchanged) {
    // prepare runs before the WAV press, so the file is already in place when the voice is built.
    GetParam().prepare(*this);
    EXPECT_FALSE(sound_panel.panel().edit3_text == "WAV MODE");
    sound_panel.wav_button_click();
    EXPECT_EQ(control->last_report(), GetParam().report);
    EXPECT_NE(sound_panel.panel().edit3_text, "WAV MODE");
    EXPECT_TRUE(parameters.midi_mode);
    EXPECT_EQ(parameters.pitch_levels, k_midi_pitch_levels);
    EXPECT_FALSE(control->has_voice_buffer());
    // The tone actions and the sound test stay silent without a voice.
    parameters.midi_mode = false;
    // MIDI mode is forced off first, so these calls reach the WAV path. Without a buffer, the 100
    // ms rendered here must still be all zero.
    control->tone_start_loud(10);
    sound_panel.sound_test_press();
    render_until(100);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0F; }));
}

// Report for a format the voice refuses. The carriage returns are part of the expected text.
const char* const k_bad_format = "\r\rThe specified wave format is not supported.\r\r";
// Report for a file whose chunks parse but hold no playable data, as in the no_data_chunk and
// empty_data_chunk rows.
const char* const k_invalid = "\r\rOne or more of the parameters passed to the function are incorrect.\r\r";

INSTANTIATE_TEST_SUITE_P(
    Table, SetUpFailure,
    ::testing::Values(
        FailureCase{"missing_file", [](WavVoiceRig&) {}, "Assertion failure (DSWaveFiles, line 200)"},
        FailureCase{"not_a_wave_file", [](WavVoiceRig& r) { r.write_file("piano.wav", Bytes(100, 'x')); },
                    "Assertion failure (DSWaveFiles, line 200)"},
        FailureCase{"no_data_chunk",
                    [](WavVoiceRig& r) {
                        // Has a format chunk but no data chunk, and gets the invalid-parameters
                        // report.
                        r.write_file("piano.wav", riff("WAVE", chunk("fmt ", test::pcm_fields())));
                    },
                    k_invalid},
        FailureCase{"empty_data_chunk", [](WavVoiceRig& r) { r.write_file("piano.wav", mono16_file({})); },
                    k_invalid},
        FailureCase{"adpcm",
                    [](WavVoiceRig& r) { r.write_file("piano.wav", format_file(2, 1, 4, Bytes(32, 0))); },
                    k_bad_format},
        FailureCase{"mu_law", [](WavVoiceRig& r) { r.write_file("piano.wav", format_file(7, 1, 8)); },
                    k_bad_format},
        FailureCase{"three_channels",
                    [](WavVoiceRig& r) { r.write_file("piano.wav", format_file(1, 3, 16)); }, k_bad_format},
        FailureCase{"pcm_12_bit", [](WavVoiceRig& r) { r.write_file("piano.wav", format_file(1, 1, 12)); },
                    k_bad_format},
        FailureCase{"float_16_bit", [](WavVoiceRig& r) { r.write_file("piano.wav", format_file(3, 1, 16)); },
                    k_bad_format},
        FailureCase{"sample_rate_50_hz",
                    [](WavVoiceRig& r) { r.write_file("piano.wav", mono16_file(Bytes(64, 0), 50)); },
                    k_bad_format},
        FailureCase{"more_than_64_mib",
                    [](WavVoiceRig& r) {
                        // The data length is 64 MiB plus 2 bytes (67108866), just past 64 MiB.
                        constexpr std::uint32_t k_size = (64U << 20U) + 2;
                        // Only the headers are written. The data chunk and the RIFF size both
                        // claim the full length without carrying the bytes.
                        const Bytes head =
                            riff("WAVE", join({chunk("fmt ", test::pcm_fields()), chunk("data", {}, k_size)}),
                                 k_size + 36);
                        r.write_file("piano.wav", head);
                        // Extends the file with zero bytes, so the declared data length is really
                        // present on disk.
                        fs::resize_file(r.folder / "piano.wav", head.size() + k_size); // sparse: no disk used
                    },
                    "\r\rDirectDraw does not have enough memory to perform the operation.\r\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// A rebuild that fails in WAV mode keeps WAV mode and the sound system but drops the buffer. The
// old tone is cut and later tones stay silent.
TEST_F(WavVoiceTest, AFailedRebuildInWavModeLeavesWavModeSilent) {
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    control->tone_start_loud(50);
    clock.set(100);
    // The click happens at 100 ms, and the loud tone from 50 ms falls to zero within the 1.5 ms
    // ramp, so 102 ms is zero.
    control->TRUMPETTI1Click(); // no trumpet.wav in the folder
    EXPECT_EQ(control->last_report(), "Assertion failure (DSWaveFiles, line 200)");
    EXPECT_FALSE(parameters.midi_mode);
    EXPECT_TRUE(control->has_dsound());
    EXPECT_FALSE(control->has_voice_buffer());
    // Sent after the failure: with no buffer it produces only zeros at 250 ms.
    control->tone_start_loud(200);
    render_until(300);
    EXPECT_GT(at_ms(99), 0.1F);
    EXPECT_EQ(at_ms(102), 0.0F);
    EXPECT_EQ(at_ms(250), 0.0F);
}

// A control built with no voice and source -1 must refuse WAV mode through its error callback and
// stay in MIDI mode.
TEST(WavVoiceControlWithoutVoice, ReportsNoDriverAndStaysInMidiMode) {
    ClockVirtual clock;
    AudioEngine engine(48000);
    ExerciseParameters parameters = trainer1_defaults();
    MidiSystemRecording system{{RecordedDevice{"Synth"}}, std::nullopt};
    MidiOutput midi{system, TrainerVariant::trainer1};
    SoundPanel sound_panel{midi, parameters};
    // No folders are given and no output is started, since nothing is ever rendered in this test.
    WavVoiceControl control(engine, nullptr, -1, clock, {});
    control.attach(parameters, midi, sound_panel);
    std::vector<std::string> shown;
    // Every message the control reports is collected here, so the check below also proves that
    // exactly one was shown.
    control.set_error_report([&shown](const std::string& message) { shown.push_back(message); });
    sound_panel.wav_button_click();
    EXPECT_THAT(shown, ::testing::ElementsAre("\r\rNo sound driver is available for use.\r\r"));
    EXPECT_TRUE(parameters.midi_mode);
}

// The formats a recording may come in, each holding the samples 0.5 and -0.25 (both channels alike).
struct FormatCase {
    // Used to name each instantiated test.
    const char* name;
    // The format tag written into the fmt chunk.
    std::uint16_t tag;
    std::uint16_t channels;
    // Bits per sample as stored in the fmt chunk. For the extensible rows the valid bits sit in
    // extra.
    std::uint16_t bits;
    // Format extension bytes, written only when tag is not 1.
    Bytes extra;
    // Raw data-chunk bytes for the two samples, interleaved per channel where there are two
    // channels.
    Bytes frames;
};

// Builds the 22 bytes of an extensible format extension: valid bits (2 bytes), a channel mask (4
// bytes), and a 16-byte sub-format whose first two bytes carry the tag and whose remaining 14
// bytes are fixed.
Bytes extensible_extra(std::uint16_t carried_tag, std::uint16_t valid_bits) {
    Bytes extra;
    append_16(extra, valid_bits);
    append_32(extra, 0x4); // front centre
    append_16(extra, carried_tag);
    for (const std::uint8_t b :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
        extra.push_back(b);
    }
    return extra;
}

// Writes the IEEE-754 bit pattern of each float as one 32-bit word.
Bytes float32(std::initializer_list<float> values) {
    Bytes out;
    for (const float v : values) {
        append_32(out, std::bit_cast<std::uint32_t>(v));
    }
    return out;
}

Bytes float64(std::initializer_list<double> values) {
    Bytes out;
    for (const double v : values) {
        const auto raw = std::bit_cast<std::uint64_t>(v);
        // The low 32 bits are written before the high 32 bits, so each double takes two words in
        // that order.
        append_32(out, static_cast<std::uint32_t>(raw));
        append_32(out, static_cast<std::uint32_t>(raw >> 32));
    }
    return out;
}

// Runs the rig once per FormatCase. Every row must load and play.
class AcceptedFormat : public WavVoiceRig, public ::testing::WithParamInterface<FormatCase> {};

// Each format carries the same two samples, so one set of checks covers all rows.
TEST_P(AcceptedFormat, PlaysItsSamples) {
    const FormatCase& row = GetParam();
    Bytes fmt = test::pcm_fields(row.tag, row.channels, 44100, row.bits);
    // As in format_file, only non-PCM tags get the extension size and the extra bytes.
    if (row.tag != 1) {
        append_16(fmt, static_cast<std::uint16_t>(row.extra.size()));
        fmt.insert(fmt.end(), row.extra.begin(), row.extra.end());
    }
    write_file("piano.wav", riff("WAVE", join({chunk("fmt ", fmt), chunk("data", row.frames)})));
    // On failure the report is printed, which shows why the format was refused.
    ASSERT_TRUE(control->wav_button_click()) << control->last_report();
    // A loud tone has gain 1.0, so frame 4410 must read the first sample, 0.5, on both channels.
    control->tone_start_loud(100); // 34600 Hz: the first output frame is the first sample exactly
    control->tone_start_level(44100, 200);
    render_until(300);
    // The tolerance of 0.004 covers the coarsest format, 8-bit PCM, where one step is 1/128 ≈
    // 0.0078.
    EXPECT_NEAR(at_ms(100), 0.5, 0.004);
    EXPECT_NEAR(right[static_cast<std::size_t>(frame_of(100))], 0.5, 0.004);
    // Once the loud tone has died away (1.5 ms), frames alternate between the two samples.
    const auto after_tail = static_cast<std::size_t>(frame_of(200) + frame_of(1.5)) + 2;
    // The index is 8820 + 66 + 2 = 8888, which is 68 frames into the level tone at the recording's
    // own rate. The two-sample loop is at an even frame there, so the first sample (0.5) is read,
    // and the next frame reads -0.25.
    EXPECT_NEAR(left[after_tail], 0.5 * k_level_gain, 0.004);
    EXPECT_NEAR(left[after_tail + 1], -0.25 * k_level_gain, 0.004);
}

// Each int must lie in 0..255: only the low byte is kept.
Bytes u8(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Covers 8-, 16-, 24- and 32-bit PCM, 32- and 64-bit float, and the extensible wrapper carrying
// PCM or float, in mono and stereo.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedFormat,
    ::testing::Values(
        FormatCase{"pcm8_mono", 1, 1, 8, {}, u8({192, 96})},
        FormatCase{"pcm16_stereo", 1, 2, 16, {}, u8({0x00, 0x40, 0x00, 0x40, 0x00, 0xE0, 0x00, 0xE0})},
        FormatCase{"pcm24_mono", 1, 1, 24, {}, u8({0, 0, 0x40, 0, 0, 0xE0})},
        FormatCase{"pcm32_mono", 1, 1, 32, {}, u8({0, 0, 0, 0x40, 0, 0, 0, 0xE0})},
        FormatCase{"float32_stereo", 3, 2, 32, {}, float32({0.5F, 0.5F, -0.25F, -0.25F})},
        FormatCase{"float64_mono", 3, 1, 64, {}, float64({0.5, -0.25})},
        FormatCase{"extensible_pcm16", 0xFFFE, 1, 16, extensible_extra(1, 16), u8({0x00, 0x40, 0x00, 0xE0})},
        FormatCase{"extensible_pcm24_in_32", 0xFFFE, 1, 32, extensible_extra(1, 24),
                   u8({0, 0, 0, 0x40, 0, 0, 0, 0xE0})},
        FormatCase{"extensible_float32", 0xFFFE, 1, 32, extensible_extra(3, 32), float32({0.5F, -0.25F})}),
    [](const auto& info) { return std::string(info.param.name); });

// A valid extensible header whose sub-format carries tag 2 is refused with the unsupported-format
// report.
TEST_F(WavVoiceTest, ExtensibleCarryingAnUnknownSubFormatIsRefused) {
    // The carried tag is 2, while the header's own tag is the extensible 0xFFFE.
    write_file("piano.wav", format_file(0xFFFE, 1, 16, extensible_extra(2, 16)));
    EXPECT_FALSE(control->wav_button_click());
    EXPECT_EQ(control->last_report(), k_bad_format);
}

// A pattern played by the scheduler in WAV mode: every tone on its frame, the stop fades, the step
// returns at once.
TEST_F(WavVoiceTest, APlaybackSoundsEachToneOnItsFrameAndEndsSilent) {
    // In this test the scheduler, not the test, sends the tone actions.
    write_file("piano.wav", constant_file(0.5));
    ASSERT_TRUE(control->wav_button_click());
    EventPumpVirtual pump(clock);
    NoteSlots slots(trainer1_slots::count, colours::yellow);
    // Pitches for slots 1 to 4. The expected output treats 1 as a loud tone and 0 as a rest, while
    // 26200 and 44100 are rates for level tones.
    const std::int32_t pitches[] = {26200, 1, 0, 44100};
    // Each slot lasts 200 ms. Slots sit at 20 px spacing, and slot 5 is given pos_x 0.
    for (int slot = 1; slot <= 4; ++slot) {
        slots[slot].pos_x = 20 * slot;
        slots[slot].pitch = pitches[slot - 1];
        slots[slot].duration = 200;
    }
    slots[5].pos_x = 0;
    // The expected stops come 161 ms after each start, so each tone sounds for only part of its
    // step.
    parameters.articulation = 0.8;
    PlaybackScheduler scheduler(
        clock, pump, slots, parameters, [] { return nullptr; }, *control);
    // Playing starts from slot 1 with no tone sounding yet.
    scheduler.state.current_slot = 1;
    scheduler.state.tone_started = false;
    scheduler.state.playing = true;
    const std::uint32_t start = clock.time_ms();
    // The whole pattern runs within this one call on the virtual clock and pump. Only the tone
    // actions it queued are rendered afterwards.
    scheduler.mskello(start);
    // Four steps of 201 ms each make 804 ms in all.
    EXPECT_EQ(scheduler.now(), start + 4 * 201) << "the pattern ends on time";
    // A fade must not hold back the next step: the clock may not run past the pattern's end.
    EXPECT_LE(clock.time_ms(), start + 4 * 201) << "no step was held by a fade";
    // Renders 1200 ms, well past the last fade, which ends by 603 + 161 + 100 = 864 ms.
    render_until(start + 1200);
    // Tone starts at 0, 201, 402 (rest), 603; stops 161 ms after each start.
    EXPECT_NEAR(at_ms(start), 0.5 * k_level_gain, 1e-4);
    // The loud tone is 2 ms into its step, past the 1.5 ms in which the fading first tone is cut,
    // so the constant recording reads 0.5 at gain 1.0.
    EXPECT_NEAR(at_ms(start + 203), 0.5, 1e-4) << "the loud tone, once the faded one has died away";
    // 39 ms into the first tone's fade the level is -500 - 3705 = -4205 cB, a gain of about 0.008,
    // far below one tenth of the level tone.
    EXPECT_LT(at_ms(start + 200), 0.5 * k_level_gain * 0.1) << "the first tone has faded";
    // The rest cuts the loud tone, so 3 ms into the rest step the output is exactly zero.
    EXPECT_EQ(at_ms(start + 405), 0.0F) << "the rest is silent";
    EXPECT_NEAR(at_ms(start + 603), 0.5 * k_level_gain, 1e-4);
    // The last tone stops at 764 ms and fades for 100 ms, so 864 ms is exact silence.
    EXPECT_EQ(at_ms(start + 603 + 161 + 100), 0.0F) << "silent after the last tone's fade";
}

// Buffers are handed to the voice, loaded by engine commands, and returned from take_retired only
// after the audio side has let go of them.
TEST(WavVoiceHandover, TheReplacedBufferComesBackToTheCaller) {
    AudioEngine engine(48000);
    auto owned = std::make_unique<WavVoice>(48000);
    WavVoice& voice = *owned;
    // The voice must join before start_manual_output. Once output runs, add_source refuses with
    // -1.
    const int source = engine.add_source(std::move(owned));
    AudioDriverManual& manual = start_manual_output(engine, 0);
    EXPECT_EQ(engine.add_source(std::make_unique<WavVoice>(48000)), -1) << "no source joins a running output";

    // Offers a 100-sample buffer tagged with a generation, then sends the voice_load command for
    // that generation. It returns the raw pointer so the test can identify the buffer when it
    // comes back.
    const auto load = [&](std::uint32_t generation) {
        auto buffer = std::make_unique<WavSampleBuffer>();
        buffer->samples.assign(100, 0.5F);
        WavSampleBuffer* raw = buffer.get();
        // A successful offer takes ownership, which leaves the caller's pointer null.
        EXPECT_TRUE(voice.offer_buffer(buffer, generation));
        EXPECT_EQ(buffer, nullptr);
        // voice_load names the source and carries the generation in message, which matches it to
        // the buffer just offered.
        EngineCommand command;
        command.kind = EngineCommand::Kind::voice_load;
        command.source = static_cast<std::uint8_t>(source);
        command.message = generation;
        engine.send(command);
        return raw;
    };
    std::vector<float> block(2 * 256);
    // The first render lets the audio side install buffer 1. Nothing has been replaced yet, so
    // nothing is retired.
    WavSampleBuffer* first = load(1);
    manual.render(block.data(), 256);
    EXPECT_EQ(voice.take_retired(), nullptr);
    load(2);
    // Loading generation 2 alone retires nothing: the swap happens only during rendering.
    EXPECT_EQ(voice.take_retired(), nullptr) << "not before the audio side has let go";
    manual.render(block.data(), 256);
    // After the next render the replaced first buffer comes back, exactly once.
    const std::unique_ptr<WavSampleBuffer> back = voice.take_retired();
    EXPECT_EQ(back.get(), first);
    EXPECT_EQ(voice.take_retired(), nullptr);
}

// Hundreds of rebuilds, tone actions and releases race against a thread that renders without
// pause. Afterwards every buffer must have come back to the control's thread.
TEST(WavVoiceHandover, RebuildsWhileTheAudioThreadPlaysBringEveryBufferBack) {
    // A separate folder named by process id holds this test's recording.
    const fs::path folder = fs::temp_directory_path() / ("klangor-handover-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "piano.wav", std::ios::binary);
        // 4410 frames: one tenth of a second at 44100 Hz.
        const Bytes bytes = constant_file(0.5, 4410);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ClockVirtual clock;
    AudioEngine engine(48000);
    auto owned = std::make_unique<WavVoice>(48000);
    WavVoice* voice = owned.get();
    const int source = engine.add_source(std::move(owned));
    AudioDriverManual& manual = start_manual_output(engine, 0);
    ExerciseParameters parameters = trainer1_defaults();
    MidiSystemRecording system{{RecordedDevice{"Synth"}}, std::nullopt};
    MidiOutput midi{system, TrainerVariant::trainer1};
    SoundPanel sound_panel{midi, parameters};
    // The release store below pairs with the acquire load in the audio loop, which tells the
    // thread to stop.
    std::atomic<bool> done{false};
    // Counts rendered blocks. It shows that rendering has begun and that it ran during the rounds.
    std::atomic<int> blocks{0};
    {
        WavVoiceControl control(engine, voice, source, clock, {folder});
        control.attach(parameters, midi, sound_panel);
        // Renders 64-frame blocks until told to stop, concurrently with the control calls on this
        // thread.
        std::thread audio([&] {
            std::vector<float> block(2 * 64);
            while (!done.load(std::memory_order_acquire)) {
                manual.render(block.data(), 64);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // The rebuilds below must meet a rendering audio thread: wait until it has begun.
        while (blocks.load(std::memory_order_relaxed) == 0) {
            std::this_thread::yield();
        }
        int built = 0;
        // Each round advances the clock by 1 ms, presses WAV, and starts and stops a loud tone.
        // Every seventh round (0, 7, 14 and so on) the sound system is released as well.
        for (int round = 0; round < 300; ++round) {
            clock.advance(1);
            if (control.wav_button_click()) {
                ++built;
            }
            control.tone_start_loud(clock.time_ms());
            control.tone_stop(clock.time_ms());
            // Releasing this often makes some WAV presses rebuild from nothing while buffers are
            // still held by the audio side.
            if (round % 7 == 0) {
                control.PoistaDirectsound();
            }
        }
        // The audio thread is joined before the final render, so from here on only this thread
        // touches the output.
        done.store(true, std::memory_order_release);
        audio.join();
        EXPECT_GT(blocks.load(), 0);
        EXPECT_GT(built, 0);
        // Every buffer comes back to this thread once the voice is released and has played on.
        control.PoistaDirectsound();
        std::vector<float> block(2 * 480); // 10 ms: past the 1.5 ms in which the last sound dies away
        manual.render(block.data(), 480);
        // Drains every retired buffer. Each returned unique_ptr is destroyed at once.
        while (voice->take_retired()) {
        }
        // No buffer may remain with the voice or the audio side once the drain is done.
        EXPECT_EQ(voice->buffers_in_flight(), 0U);
    }
    // The control was destroyed at the end of the inner scope, before its folder is removed.
    fs::remove_all(folder);
}

} // namespace
} // namespace klangor
