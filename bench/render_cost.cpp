// Google Benchmark: time to render one 256-frame block (5.3 ms of audio at 48 kHz) offline through the
// engine with the embedded synthesizer, idle and with one tone sounding. Time unit: microseconds per block.

#include "sound/audio_driver_manual.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
    std::vector<float> block(2 * 256);
    std::uint32_t time_ms = 0;
    for (auto _ : state) {
        if (with_tone && time_ms % 1000 == 0) {
            EngineCommand command;
            command.time_ms = time_ms;
            command.message = 0x643C90;
            engine.send(command);
        }
        manual.render(block.data(), 256);
        benchmark::DoNotOptimize(block.data());
        time_ms += 5;
    }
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
