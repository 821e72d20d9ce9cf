// Prints the latency (ms from sending a command to hearing it) that each output chooses at its start,
// and for the sound card which server carries it. Usage: bench_output_latency

#include "platform/clock_steady.h"
#include "sound/audio_driver_card.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_driver_sdl.h"
#include "sound/audio_engine.h"
#ifdef KLANGOR_HAVE_PIPEWIRE
#include "sound/audio_driver_pipewire.h"
#endif
#ifdef KLANGOR_HAVE_PULSE
#include "sound/audio_driver_pulse.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace klangor;

namespace {

void report(const char* name, std::unique_ptr<AudioDriver> driver) {
    AudioEngine engine;
    if (engine.start(std::move(driver))) {
        std::printf("%-38s latency %.3f ms %s\n", name, engine.latency_ms(), engine.output_summary().c_str());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // it runs a moment before it closes
    } else {
        std::printf("%-38s cannot be opened (falls back to silent output)\n", name);
    }
}

} // namespace

int main() {
    ClockSteady clock;
    const int rate = AudioEngine::k_default_sample_rate;
    report("sound card (the program's choice)",
           std::make_unique<AudioDriverCard>(AudioDriverCard::system_ways(rate, clock)));
#ifdef KLANGOR_HAVE_PIPEWIRE
    report("sound card (PipeWire stream)", std::make_unique<AudioDriverPipewire>(rate, clock));
#endif
#ifdef KLANGOR_HAVE_PULSE
    report("sound card (pulse server)", std::make_unique<AudioDriverPulse>(rate, clock));
#endif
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
