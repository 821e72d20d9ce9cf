// Sends 50 note-ons to the embedded synthesizer at known clock times with the output going to a WAV
// file in real time, finds each onset in the file and prints its error against send time + latency.
// With a gap of a few seconds the sound dies away between the tones, so each tone comes out of the
// output's rest. Usage: bench_onset_accuracy [file.wav] [gap_ms = 400] [notes = 50]

#include "bench/onset_matching.h"
#include "platform/clock_steady.h"
#include "platform/midi_messages.h"
#include "sound/audio_driver_manual.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"
#include "tests/support/signal_analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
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

EngineCommand midi_at(std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand command;
    command.time_ms = time_ms;
    command.message = message;
    return command;
}

} // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "/tmp/klangor_onset_accuracy.wav";
    const int gap_ms = argc > 2 ? std::max(200, std::atoi(argv[2])) : 400;
    const int notes = argc > 3 ? std::max(1, std::atoi(argv[3])) : k_notes;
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
    auto owned_driver = std::make_unique<AudioDriverPaced>(k_rate, clock, path);
    AudioDriverPaced* driver = owned_driver.get();
    if (!engine.start(std::move(owned_driver))) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    const double latency_ms = engine.latency_ms();

    // Note-ons gap..gap + 31 ms apart, so send times fall anywhere within the output's blocks.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> spread(0, 31);
    std::vector<std::uint32_t> sent_ms;
    std::uint32_t due = clock.time_ms() + 300;
    for (int note = 0; note < notes; ++note) {
        while (clock.time_ms() < due) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::uint32_t now = clock.time_ms();
        engine.send(midi_at(now, k_note_on | (k_key << 8)));
        sent_ms.push_back(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        engine.send(midi_at(clock.time_ms(), k_note_off | (k_key << 8)));
        due = now + static_cast<std::uint32_t>(gap_ms + spread(random));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::uint32_t first_frame_ms = driver->first_frame_ms();
    const auto late = engine.late_command_count();
    engine.stop();

    const std::vector<float> left = read_left_channel(path);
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
        errors_ms.push_back((*start - expected_frame) * 1000.0 / k_rate);
    }
    if (errors_ms.empty()) {
        std::printf("no onsets found\n");
        return 1;
    }
    std::vector<double> absolute(errors_ms.size());
    std::transform(errors_ms.begin(), errors_ms.end(), absolute.begin(),
                   [](double e) { return std::abs(e); });
    std::printf("file %s, %d Hz, %zu of %d onsets found, %llu late commands\n", path, k_rate,
                errors_ms.size(), notes, static_cast<unsigned long long>(late));
    std::printf("reported latency: %.3f ms; onsets found by matching the tone's first 4 ms\n", latency_ms);
    std::printf("onset error |heard - (send + latency)| in ms: median %.3f, p99 %.3f, max %.3f\n",
                percentile(absolute, 0.5), percentile(absolute, 0.99), percentile(absolute, 1.0));
    std::printf("signed error in ms: min %.3f, max %.3f\n",
                *std::min_element(errors_ms.begin(), errors_ms.end()),
                *std::max_element(errors_ms.begin(), errors_ms.end()));
    return missed == 0 ? 0 : 1;
}
