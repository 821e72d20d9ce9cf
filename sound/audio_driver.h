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
    // True when the block just rendered was silence and nothing waits to be placed or sounds on, so the
    // next blocks will be silence too unless a command arrives.
    virtual bool resting() const { return false; }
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
    // Time from sending an event to hearing it, in ms. Valid after open; it changes only through
    // grow_after_starving and take_up_ready_output, which the engine calls where a pattern already placed
    // keeps its placement.
    virtual double latency_ms() const = 0;
    // Short name for reports ("Soundkarte", "stumm", a file path, "manuell").
    virtual std::string description() const = 0;
    // What carries a sound card's sound ("PipeWire", "PulseAudio", "SDL"); empty for other outputs.
    virtual std::string server_name() const { return {}; }
    // Called between patterns, when nothing sent is still waiting to be placed: if the output ran dry or
    // missed a cycle since the last call, it takes a larger buffer and returns true; latency_ms() then
    // gives the longer latency. It never shrinks.
    virtual bool grow_after_starving() { return false; }
    // An output that has become ready to play since it started (a sound card that opened in the
    // background) is taken up now, if it is heard no later than `latency_limit_ms` after a command's
    // stamp; true when it was. latency_ms() then gives the new output's latency.
    virtual bool take_up_ready_output(double /*latency_limit_ms*/) { return false; }
    // A command was just queued for the renderer: an output that sleeps while the sound rests wakes to
    // place it.
    virtual void wake() {}
    // True once the output can no longer play: its server went away or stopped answering. It renders no
    // more; stop() still has to be called. Any thread.
    virtual bool lost() const { return false; }
    // German notice about the output's state for the SOUND panel (not ready yet, interrupted); empty when
    // there is nothing to say.
    virtual std::string notice() const { return {}; }
};

} // namespace klangor
