#pragma once

#include "sound/audio_driver_manual.h"
#include "sound/audio_engine.h"

#include <cstdint>
#include <memory>

namespace klangor {

// Starts `engine` on a manual driver and returns it, so the test renders by hand: frame 0 is heard at
// `origin_ms`. The engine owns the driver; the reference is valid until the engine stops.
inline AudioDriverManual& start_manual_output(AudioEngine& engine, std::uint32_t origin_ms,
                                              double latency_ms = 0.0) {
    auto driver = std::make_unique<AudioDriverManual>(engine.sample_rate(), origin_ms, latency_ms);
    AudioDriverManual& manual = *driver;
    engine.start(std::move(driver));
    return manual;
}

} // namespace klangor
