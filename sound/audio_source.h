#pragma once

#include "sound/engine_command.h"

#include <string>

namespace klangor {

// A sound source of the mixer (the embedded synthesizer, the WAV voice). Constructed and queried on
// the GUI thread; process_command and render_add run on the audio thread only.
class AudioSource {
public:
    virtual ~AudioSource() = default;

    // Applies one command at the current position of the output, `frames_until_due` frames before its wanted
    // frame: the source's lead when on time, less when late, never below 0. Audio thread only.
    virtual void process_command(const EngineCommand& command, int frames_until_due) = 0;
    // Adds `frames` frames of interleaved stereo to `mix`. Audio thread only; frames <= k_max_render_frames.
    virtual void render_add(float* mix, int frames) = 0;
    // True when render_add would add nothing but silence until the next command reaches this source, so
    // the engine may skip it. Audio thread only.
    virtual bool render_idle() const { return false; }
    // Called instead of render_add for `frames` frames the engine left out while this source was idle.
    // Audio thread only.
    virtual void render_skip(int /*frames*/) {}
    // Frames by which the engine hands this source its commands early, for a renderer that can only start
    // a change at its next internal block: half a block centres that rounding on the wanted frame. Any
    // thread.
    virtual int command_lead_frames() const { return 0; }
    // A German notice for the SOUND panel's status line; empty when all is well. GUI thread.
    virtual std::string notice() const { return {}; }
};

// Longest run of frames the engine hands to a source in one call.
constexpr int k_max_render_frames = 1024;

} // namespace klangor
