#pragma once

#include "sound/block_time.h"

#include <string>

namespace klangor {

// What a driver calls to obtain sound. Audio thread only (the driver's own thread or callback).
class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    // Fills `frames` frames of interleaved stereo float that the listener hears from `heard` on.
    virtual void render_block(float* out, int frames, BlockTime heard) = 0;
};

// One way of delivering the engine's sound: a sound card, a file, nothing, or a caller that renders
// by hand. start/stop and the queries: GUI thread only.
class AudioDriver {
public:
    virtual ~AudioDriver() = default;

    // Opens the output for `renderer` without calling it yet; false when it cannot be opened.
    virtual bool open(AudioRenderer& renderer) = 0;
    // Begins pulling sound from the renderer given to open.
    virtual void start() = 0;
    // Stops pulling; after return the renderer is no longer called. Safe to call twice.
    virtual void stop() = 0;
    // Time from sending an event to hearing it, in ms: constant for the whole run. Valid after open.
    virtual double latency_ms() const = 0;
    // Short name for reports ("Soundkarte", "stumm", a file path, "manuell").
    virtual std::string description() const = 0;
};

} // namespace klangor
