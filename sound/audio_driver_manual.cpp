#include "sound/audio_driver_manual.h"

#include <algorithm>

namespace klangor {

AudioDriverManual::AudioDriverManual(int sample_rate, std::uint32_t origin_ms, double latency_ms)
    : sample_rate_(sample_rate), origin_ms_(origin_ms), latency_ms_(latency_ms) {}

bool AudioDriverManual::open(AudioRenderer& renderer) {
    renderer_ = &renderer;
    frames_rendered_ = 0;
    return true;
}

void AudioDriverManual::render(float* out, int frames) {
    if (renderer_ == nullptr) {
        std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(frames), 0.0F);
        return;
    }
    // Time comes from the frame count alone, so the same commands give the same samples on every run.
    const double elapsed_ms = static_cast<double>(frames_rendered_) * 1000.0 / sample_rate_;
    renderer_->render_block(out, frames, BlockTime::after(origin_ms_, elapsed_ms));
    frames_rendered_ += frames;
}

} // namespace klangor
