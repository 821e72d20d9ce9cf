// Google Benchmark: time to render one 256-frame block (5.3 ms of audio at 48 kHz) offline through the
// engine with the embedded synthesizer, idle and during a melody: the programs' loud tone once a second,
// held 550 ms, each ringing out while the next starts. Time unit: microseconds per block; "peak" is the
// loudest sample rendered, so a melody that fell silent shows.

#include "platform/midi_messages.h"
#include "sound/audio_driver_manual.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace klangor;

namespace {

void render_blocks(benchmark::State& state, bool with_tone) {
    AudioEngine engine;
    auto synth = std::make_unique<SynthFluidsynth>(engine.sample_rate());
    SynthFluidsynth* synth_view = synth.get();
    engine.add_source(std::move(synth));
    auto owned_driver = std::make_unique<AudioDriverManual>(engine.sample_rate(), 0);
    AudioDriverManual& manual = *owned_driver;
    engine.start(std::move(owned_driver));
    synth_view->wait_until_loaded(std::chrono::seconds(60));
    constexpr int k_block_frames = 256;
    std::vector<float> block(2 * k_block_frames);
    long long rendered_frames = 0;
    std::uint32_t next_tone_ms = 0;
    float peak = 0.0F;
    const auto send = [&engine](std::uint32_t at_ms, std::uint8_t velocity) {
        EngineCommand command;
        command.time_ms = at_ms;
        command.message = midi::pack(midi::k_note_on, midi::k_accent_key, velocity);
        engine.send(command);
    };
    for (auto _ : state) {
        // The clock the output plays by: a block is 5.33 ms, so counting 5 ms a block would send every
        // tone later than the last, until they came too late to be played at all.
        const auto now_ms = static_cast<std::uint32_t>(rendered_frames * 1000 / engine.sample_rate());
        if (with_tone && now_ms >= next_tone_ms) {
            send(now_ms + 10, midi::k_loud_velocity);
            send(now_ms + 560, 0); // its end, as a melody's tone ends
            next_tone_ms += 1000;
        }
        manual.render(block.data(), k_block_frames);
        benchmark::DoNotOptimize(block.data());
        for (const float sample : block) {
            peak = std::max(peak, std::abs(sample));
        }
        rendered_frames += k_block_frames;
    }
    state.counters["peak"] = peak;
    state.SetLabel("256 frames = 5.33 ms of audio per iteration");
}

void BM_render_block_idle(benchmark::State& state) {
    render_blocks(state, false);
}
void BM_render_block_tone(benchmark::State& state) {
    render_blocks(state, true);
}

} // namespace

BENCHMARK(BM_render_block_idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_block_tone)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
