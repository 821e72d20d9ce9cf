#pragma once

#include "sound/audio_source.h"
#include "sound/engine_command.h"

#include <cstdint>
#include <vector>

namespace klangor {

// A source of the engine that notes the output frame at which each command was applied.
class FrameRecorder final : public AudioSource {
public:
    void process_command(const EngineCommand& command, int /*frames_until_due*/) override {
        applied.push_back({command.time_ms, frames_});
    }
    void render_add(float* /*mix*/, int frames) override { frames_ += frames; }

    struct Applied {
        std::uint32_t time_ms;
        long long frame;
    };
    std::vector<Applied> applied;

private:
    long long frames_ = 0;
};

} // namespace klangor
