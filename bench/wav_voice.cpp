// bench_wav_voice: figures of the WAV voice. Run: build/bench/bench_wav_voice [RECORDING]
// (default: piano.wav from the build's share/klangor). Prints onset error in frames, offline and through
// a WAV file written in real time, pitch error in percent at each rate of the WAV pitch table, set-up
// time of one instrument in ms, and render cost per 256-frame block in microseconds.

#include "sound/wav_voice.h"
#include "bench/onset_matching.h"
#include "core/exercise_parameters.h"
#include "platform/clock_steady.h"
#include "platform/clock_virtual.h"
#include "sound/audio_driver_manual.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/instrument_files.h"
#include "sound/wav_voice_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace klangor {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Output rate of the engine and drivers in frames per second. The recordings below are at 44100
// Hz, and measure_pitch expects a rate of 44100 to keep the recorded pitch.
constexpr int k_rate = 48000;
// Latency handed to the manual driver for the offline onset test. Expected onsets add it to the
// send time, e.g. a tone at 1000 ms is looked for at frame llround(1007.5 × 48) = 48360.
constexpr double k_latency_ms = 7.5;
// Frames per render call; render_left and the cost test pull blocks of this size.
constexpr int k_block = 256;

// A mono 16-bit recording of `value(i)` at 44100 Hz.
void write_recording(const fs::path& path, std::size_t frames, double (*value)(std::size_t)) {
    std::ofstream out(path, std::ios::binary);
    // Writes v little-endian in `bytes` bytes, low byte first, as every RIFF number is stored.
    const auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    // Size of the sample data: two bytes per mono 16-bit frame.
    const auto data = static_cast<std::uint32_t>(frames * 2);
    out.write("RIFF", 4);
    // RIFF chunk size: the 4 bytes of the WAVE tag, the 24 of the fmt chunk and the 8 of the data
    // header make 36, plus the samples.
    put(36 + data, 4);
    out.write("WAVEfmt ", 8);
    // The fmt chunk holds 16 bytes: PCM (1), one channel, 44100 Hz, 88200 bytes per second (44100
    // × 2), 2-byte frames and 16 bits.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(data, 4);
    for (std::size_t i = 0; i < frames; ++i) {
        // Scales -1..1 to ±32767 and rounds; the int16 to uint16 cast keeps the two's complement
        // bits for put. E.g. 0.5 becomes 16384, and -0.5 becomes -16384, written as 0xC000.
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value(i) * 32767.0))), 2);
    }
}

// A 0.8-amplitude sine at 261.63 Hz, sampled at 44100 Hz; measure_pitch scales the same frequency
// by each rate.
double middle_c(std::size_t i) {
    return 0.8 * std::sin(2.0 * std::numbers::pi * 261.63 * static_cast<double>(i) / 44100.0);
}

// Every sample is 0.5, so an onset of this recording shows as the first non-zero output frame
// after silence.
double steady_level(std::size_t /*i*/) {
    return 0.5;
}

// An engine with the voice on the manual driver, its control set up for `file` in `folder`.
struct Rig {
    // latency_ms goes to the manual driver; the pitch test keeps the default of 0.
    Rig(const fs::path& folder, const std::string& file, double latency_ms = 0.0) {
        auto owned = std::make_unique<WavVoice>(k_rate);
        voice = owned.get();
        // The engine owns the voice; the raw pointer and the returned source number are what the
        // control is built with.
        const int source = engine.add_source(std::move(owned));
        auto owned_driver = std::make_unique<AudioDriverManual>(k_rate, 0, latency_ms);
        manual = owned_driver.get();
        engine.start(std::move(owned_driver));
        control =
            std::make_unique<WavVoiceControl>(engine, voice, source, clock, std::vector<fs::path>{folder});
        control->attach(parameters);
        parameters.instrument_file = file;
        // This comes after instrument_file is set, the same order every set-up in this file keeps.
        control->LuoDirectsound();
    }
    // The control is released before the engine, clock and parameters it was built on and attached
    // to.
    ~Rig() { control.reset(); }

    // Renders whole blocks until at least `frames` left samples are in, so the result can be up to
    // 255 frames longer. The block is interleaved stereo, and frame i's left sample sits at 2i.
    std::vector<float> render_left(std::size_t frames) {
        std::vector<float> left;
        std::vector<float> block(2 * k_block);
        while (left.size() < frames) {
            manual->render(block.data(), k_block);
            for (int i = 0; i < k_block; ++i) {
                left.push_back(block[2 * static_cast<std::size_t>(i)]);
            }
        }
        return left;
    }

    ClockVirtual clock;
    AudioEngine engine{k_rate};
    WavVoice* voice = nullptr;
    AudioDriverManual* manual = nullptr;
    // Attached to the control in the constructor; declared before control, so it outlives it.
    ExerciseParameters parameters = trainer1_defaults();
    std::unique_ptr<WavVoiceControl> control;
};

void measure_onsets(const fs::path& folder) {
    Rig rig(folder, "level.wav", k_latency_ms);
    // A fixed seed gives the same 200 send times on every run.
    std::mt19937 random(7);
    std::vector<std::uint32_t> times;
    std::uint32_t t = 20;
    for (int i = 0; i < 200; ++i) {
        // Gaps are 60 to 459 ms and each tone rests 30 ms after its start, so at least 30 ms pass
        // between one rest and the next start.
        t += 60 + random() % 400;
        times.push_back(t);
        rig.control->tone_start_level(44100, t);
        rig.control->tone_rest(t + 30);
    }
    // Renders 100 ms past the last start: (t + 100) × 48 frames, e.g. t = 50000 gives 2404800.
    const std::vector<float> left = rig.render_left(static_cast<std::size_t>((t + 100) * k_rate / 1000));
    long long worst = 0;
    for (const std::uint32_t at : times) {
        const auto expected = std::llround((at + k_latency_ms) * k_rate / 1000.0);
        // Scans forward from 48 frames (1 ms) before the expected frame; an onset earlier than
        // that is not seen.
        long long onset = expected - 48;
        while (onset < static_cast<long long>(left.size()) && left[static_cast<std::size_t>(onset)] == 0.0F) {
            ++onset;
        }
        // A tone never found leaves onset at the end of the render and so shows as a large error.
        worst = std::max(worst, std::llabs(onset - expected));
    }
    std::printf("onset: %zu tones at random ms, latency %.1f ms: worst error %lld frames\n", times.size(),
                k_latency_ms, worst);
}

// Tones sent on the real clock while the output goes to a WAV file in real time, as klangor1 does with
// KLANGOR_AUDIO_OUT set to a file; each onset is the first non-zero frame after silence.
void measure_real_time_onsets(const fs::path& folder) {
    const fs::path path = folder / "real_time.wav";
    ClockSteady clock;
    AudioEngine engine(k_rate);
    auto owned = std::make_unique<WavVoice>(k_rate);
    WavVoice* voice = owned.get();
    const int source = engine.add_source(std::move(owned));
    auto owned_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, path.string());
    AudioDriverPaced* driver = owned_driver.get();
    // A failed start is reported as an unwritable file, and the test is skipped rather than
    // aborting the run.
    if (!engine.start(std::move(owned_driver))) {
        std::printf("real-time onset: cannot write %s\n", path.c_str());
        return;
    }
    ExerciseParameters parameters = trainer1_defaults();
    WavVoiceControl control(engine, voice, source, clock, {folder});
    control.attach(parameters);
    parameters.instrument_file = "level.wav";
    control.LuoDirectsound();
    std::mt19937 random(11);
    std::vector<std::uint32_t> sent_ms;
    std::uint32_t due = clock.time_ms() + 200;
    for (int tone = 0; tone < 30; ++tone) {
        // The signed difference keeps the wait correct when the 32-bit millisecond count wraps
        // between now and due; it polls every 200 µs.
        while (static_cast<std::int32_t>(clock.time_ms() - due) < 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::uint32_t now = clock.time_ms();
        control.tone_start_level(44100, now);
        control.tone_rest(now + 60); // sent ahead: the voice places it
        sent_ms.push_back(now);
        // The next tone comes 150 to 180 ms after this one.
        due = now + 150 + random() % 31;
    }
    // Lets the last tone and its rest be written before the driver's figures are read and the
    // engine stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint32_t first_frame_ms = driver->first_frame_ms();
    const double latency_ms = engine.latency_ms();
    engine.stop();
    const std::vector<float> left = bench::read_left_channel(path.c_str());
    double worst = 0.0;
    int found = 0;
    for (const std::uint32_t send : sent_ms) {
        // Position in frames from the file's first frame: send time minus first-frame time, plus
        // latency, times 48. The signed cast lets a send before the first frame go negative. E.g.
        // a send 300 ms in with 10 ms latency gives 14880.
        const double expected =
            (static_cast<std::int32_t>(send - first_frame_ms) + latency_ms) * k_rate / 1000.0;
        // The scan starts 240 frames (5 ms) early, clamped at frame 0.
        auto frame = static_cast<std::size_t>(std::max(0.0, expected - 240));
        while (frame < left.size() && left[frame] == 0.0F) {
            ++frame;
        }
        // A tone with no non-zero frame left in the file counts as not found rather than as an
        // error.
        if (frame < left.size()) {
            ++found;
            worst = std::max(worst, std::abs(static_cast<double>(frame) - expected));
        }
    }
    std::printf("real-time onset through a WAV file: %d of %zu tones found, latency %.3f ms, worst |error| "
                "%.2f frames (send + latency rounds to the nearest frame)\n",
                found, sent_ms.size(), latency_ms, worst);
}

// Estimates the frequency of `mono`, taken at k_rate, from rising zero crossings in [from, to).
// Each crossing is placed between samples by linear interpolation, and crossings − 1 whole periods
// span last − first frames.
double crossing_frequency(const std::vector<float>& mono, std::size_t from, std::size_t to) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (mono[i - 1] < 0.0F && mono[i] >= 0.0F) {
            // With a < 0 ≤ b, a / (a − b) lies in (0, 1]; e.g. -0.2 then 0.6 puts the crossing
            // 0.25 past sample i − 1.
            const double at = static_cast<double>(i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
            first = first < 0 ? at : first;
            last = at;
            ++crossings;
        }
    }
    // One period needs two crossings, and fewer gives 0. E.g. 11 crossings spanning 1000 frames
    // give 10 × 48000 / 1000 = 480 Hz.
    return crossings > 1 ? (crossings - 1) * static_cast<double>(k_rate) / (last - first) : 0.0;
}

void measure_pitch(const fs::path& folder) {
    for (const std::int32_t rate : k_wav_pitch_levels) {
        // A fresh rig for each rate, so each tone is the first on its voice.
        Rig rig(folder, "sine.wav");
        rig.control->tone_start_level(rate, 0);
        const std::vector<float> left = rig.render_left(k_rate * 2);
        // Measures from 0.1 s to 1.9 s of the 2 s render, leaving out its start and end.
        const double measured = crossing_frequency(left, k_rate / 10, k_rate * 19 / 10);
        // E.g. rate 32900 expects 261.63 × 32900 / 44100, about 195.19 Hz.
        const double expected = rate / 44100.0 * 261.63;
        std::printf("pitch at %6d Hz: %8.3f Hz, expected %8.3f Hz, error %+.4f %%\n", rate, measured,
                    expected, 100.0 * (measured - expected) / expected);
    }
}

void measure_set_up(const fs::path& recording) {
    ClockVirtual clock;
    AudioEngine engine{k_rate};
    auto owned = std::make_unique<WavVoice>(k_rate);
    WavVoice* voice = owned.get();
    const int source = engine.add_source(std::move(owned));
    auto owned_driver = std::make_unique<AudioDriverManual>(k_rate, 0);
    AudioDriverManual& manual = *owned_driver;
    engine.start(std::move(owned_driver));
    ExerciseParameters parameters = trainer1_defaults();
    // The recording's folder is the only search folder, and its file name is the instrument.
    WavVoiceControl control(engine, voice, source, clock, {recording.parent_path()});
    control.attach(parameters);
    parameters.instrument_file = recording.filename().string();
    std::vector<double> times_ms;
    std::vector<float> block(2 * k_block);
    for (int i = 0; i < 20; ++i) {
        const auto start = steady::now();
        control.LuoDirectsound();
        times_ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - start).count());
        manual.render(block.data(), k_block); // lets the old buffer come back
    }
    // Once sorted, index 10 of 20 is the upper of the two middle values, and the last entry is the
    // worst.
    std::sort(times_ms.begin(), times_ms.end());
    std::printf("set-up of %s: median %.2f ms, worst %.2f ms (20 runs)\n", recording.filename().c_str(),
                times_ms[times_ms.size() / 2], times_ms.back());

    // Average cost of one block, either while a tone sounds at rate 32900 or after a rest, both
    // sent at the virtual clock's current time.
    const auto cost_us = [&](bool sounding) {
        if (sounding) {
            control.tone_start_level(32900, clock.time_ms());
        } else {
            control.tone_rest(clock.time_ms());
        }
        // One untimed block after the command, so the timed loop only renders blocks after the
        // command's first one.
        manual.render(block.data(), k_block);
        constexpr int k_blocks = 20000;
        const auto start = steady::now();
        for (int i = 0; i < k_blocks; ++i) {
            manual.render(block.data(), k_block);
        }
        return std::chrono::duration<double, std::micro>(steady::now() - start).count() / k_blocks;
    };
    // 1000 × 256 / 48000 ≈ 5.33 ms is the sound one block covers, printed beside the costs for
    // comparison.
    std::printf("render cost per %d-frame block: %.2f us sounding, %.2f us silent (%.2f ms of sound)\n",
                k_block, cost_us(true), cost_us(false), 1000.0 * k_block / k_rate);
}

} // namespace
} // namespace klangor

int main(int argc, char* argv[]) {
    namespace fs = std::filesystem;
    const fs::path own = klangor::program_folder(argc, argv);
    const fs::path recording =
        argc > 1 ? fs::path(argv[1])
                 : klangor::find_instrument_file(klangor::instrument_folders(own), "piano.wav");
    // The process id in the name keeps concurrent runs out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("klangor-bench-wav-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // 3 s of sine for measure_pitch and 1 s of steady level for the onset tests, each far longer
    // than a 30 or 60 ms tone.
    klangor::write_recording(folder / "sine.wav", 44100 * 3, klangor::middle_c);
    klangor::write_recording(folder / "level.wav", 44100, klangor::steady_level);
    // A throw from any measurement still removes the temporary folder before the failure exit.
    try {
        klangor::measure_onsets(folder);
        klangor::measure_real_time_onsets(folder);
        klangor::measure_pitch(folder);
        klangor::measure_set_up(recording);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_wav_voice: %s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
