#pragma once

#include "sound/audio_driver.h"

#include <cstdint>

namespace klangor {

// Output rendered on demand by the caller (tests, offline rendering on a virtual clock): frame 0 is
// heard at origin_ms and every following frame 1/sample_rate later. Whoever calls render acts as the
// audio thread; the rest is GUI thread only.
class AudioDriverManual final : public AudioDriver {
public:
    AudioDriverManual(int sample_rate, std::uint32_t origin_ms, double latency_ms = 0.0);

    bool open(AudioRenderer& renderer) override;
    void start() override {}
    void stop() override { renderer_ = nullptr; }
    double latency_ms() const override { return latency_ms_; }
    std::string description() const override { return "manuell"; }

    // Renders the next `frames` frames of interleaved stereo float into `out`.
    void render(float* out, int frames);

private:
    const int sample_rate_;
    const std::uint32_t origin_ms_;
    const double latency_ms_;
    AudioRenderer* renderer_ = nullptr;
    std::int64_t frames_rendered_ = 0;
};

} // namespace klangor
