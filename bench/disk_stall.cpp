// The file output with a disk that stalls: 50 note-ons to the embedded synthesizer at known clock times,
// the output going to a WAV file in real time through a writer that hangs once for `stall_ms` (3 s in),
// then each onset looked up in the file: how many were lost, and the error of the others against send
// time + latency. With "change", each tone follows two program changes (marimba 50 ms before, back to
// the piano 5 ms before): a tone right after an instrument change.
// Usage: bench_disk_stall [stall_ms = 500] [change] [file.wav]

#include "bench/onset_matching.h"
#include "platform/clock_steady.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"
#include "sound/wav_file_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace klangor;
using namespace klangor::bench;

namespace {

constexpr int k_rate = AudioEngine::k_default_sample_rate;
constexpr int k_notes = 50;
// The accent tone at its loud velocity: a tone the programs strike, so the synthesizer holds its samples
// (velocity 100, never struck by them, found none and stayed silent).
constexpr int k_key = midi::k_accent_key;
constexpr int k_velocity = midi::k_loud_velocity;
constexpr std::uint32_t k_note_on = midi::k_note_on | (k_velocity << 16); // key set below
constexpr std::uint32_t k_note_off = 0x000080;                            // key set below

// The WAV file behind a disk that hangs once, after the first three seconds of sound.
class StallingWavFile final : public PcmSink {
public:
    StallingWavFile(const std::string& path, std::chrono::milliseconds stall)
        : file_(path, k_rate), stall_(stall) {}
    bool is_open() const { return file_.is_open(); }
    void write_pcm(const std::int16_t* interleaved, int frames) override {
        frames_ += frames;
        if (!stalled_ && frames_ > 3 * k_rate) {
            stalled_ = true;
            std::this_thread::sleep_for(stall_);
        }
        file_.write_pcm(interleaved, frames);
    }
    void close() override { file_.close(); }

private:
    WavFileWriter file_;
    std::chrono::milliseconds stall_;
    long frames_ = 0;
    bool stalled_ = false;
};

EngineCommand midi_at(std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand command;
    command.time_ms = time_ms;
    command.message = message;
    return command;
}

} // namespace

int main(int argc, char** argv) {
    const int stall_ms = argc > 1 ? std::atoi(argv[1]) : 500;
    const bool change = argc > 2 && std::strcmp(argv[2], "change") == 0;
    const std::string path = argc > 3 ? argv[3] : "/tmp/klangor_disk_stall.wav";
    const std::vector<float> reference = reference_onset(k_rate, k_key, k_velocity);

    ClockSteady clock;
    AudioEngine engine(k_rate);
    auto synth = std::make_unique<SynthFluidsynth>(k_rate);
    SynthFluidsynth* synth_view = synth.get();
    engine.add_source(std::move(synth));
    if (!synth_view->wait_until_loaded(std::chrono::seconds(60)) ||
        synth_view->state() != SynthFluidsynth::State::ready) {
        std::fprintf(stderr, "no soundfont\n");
        return 1;
    }
    auto file = std::make_unique<StallingWavFile>(path, std::chrono::milliseconds(stall_ms));
    if (!file->is_open()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    auto owned_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, std::move(file), path);
    AudioDriverPaced* driver = owned_driver.get();
    engine.start(std::move(owned_driver));
    const double latency_ms = engine.latency_ms();

    // Note-ons 100..131 ms apart, so send times fall anywhere within the output's blocks and the stall
    // covers several of them.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> spread(0, 31);
    std::vector<std::uint32_t> sent_ms;
    std::uint32_t due = clock.time_ms() + 2000;
    for (int note = 0; note < k_notes; ++note) {
        if (change) {
            while (clock.time_ms() < due - 50) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            engine.send(midi_at(clock.time_ms(), 0x7F0CC0)); // marimba
        }
        if (change) {
            while (clock.time_ms() < due - 5) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            engine.send(midi_at(clock.time_ms(), 0x7F00C0)); // back to the piano, 5 ms before the tone
        }
        while (clock.time_ms() < due) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::uint32_t now = clock.time_ms();
        engine.send(midi_at(now, k_note_on | (k_key << 8)));
        sent_ms.push_back(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        engine.send(midi_at(clock.time_ms(), k_note_off | (k_key << 8)));
        due = now + 100 + static_cast<std::uint32_t>(spread(random));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint32_t first_frame_ms = driver->first_frame_ms();
    const auto stale = engine.stale_command_count();
    const auto late = engine.late_command_count();
    engine.stop();
    const auto lost_blocks = driver->lost_blocks();

    const std::vector<float> left = read_left_channel(path.c_str());
    std::vector<double> errors_ms;
    int missed = 0;
    for (const std::uint32_t send_ms : sent_ms) {
        const double expected_frame =
            (static_cast<std::int32_t>(send_ms - first_frame_ms) + latency_ms) * k_rate / 1000.0;
        const auto start = find_tone_start(left, reference, expected_frame, k_rate / 100);
        if (!start) {
            ++missed;
            continue;
        }
        errors_ms.push_back(std::abs(*start - expected_frame) * 1000.0 / k_rate);
    }
    std::printf("disk stall %d ms, %s: %d tones sent, %zu found in the file, %d lost; %llu stale and %llu "
                "late commands, %llu lost blocks\n",
                stall_ms, change ? "each after an instrument change" : "one instrument", k_notes,
                errors_ms.size(), missed, static_cast<unsigned long long>(stale),
                static_cast<unsigned long long>(late), static_cast<unsigned long long>(lost_blocks));
    if (!errors_ms.empty()) {
        std::printf("onset error |heard - (send + latency)| in ms: median %.3f, p99 %.3f, max %.3f\n",
                    percentile(errors_ms, 0.5), percentile(errors_ms, 0.99), percentile(errors_ms, 1.0));
    }
    return missed == 0 ? 0 : 1;
}
