// Prints the constant latency (ms from sending a command to hearing it) that each output reports.
// Usage: bench_output_latency

#include "platform/clock_steady.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_driver_sdl.h"
#include "sound/audio_engine.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace klangor;

namespace {

void report(const char* name, std::unique_ptr<AudioDriver> driver) {
    AudioEngine engine;
    if (engine.start(std::move(driver))) {
        std::printf("%-38s latency %.3f ms\n", name, engine.latency_ms());
    } else {
        std::printf("%-38s cannot be opened (falls back to silent output)\n", name);
    }
}

} // namespace

int main() {
    ClockSteady clock;
    const int rate = AudioEngine::k_default_sample_rate;
    report("sound card (SDL, system default)", std::make_unique<AudioDriverSdl>(rate, clock));
    // SDL's stand-in device: the same buffering as a card, for machines without one.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    report("sound card (SDL stand-in device)", std::make_unique<AudioDriverSdl>(rate, clock));
    unsetenv("SDL_AUDIODRIVER");
    report("WAV file (paced in real time)",
           std::make_unique<AudioDriverPaced>(rate, clock, "/tmp/klangor_latency.wav"));
    report("silent (paced in real time)", std::make_unique<AudioDriverPaced>(rate, clock, ""));
    return 0;
}
