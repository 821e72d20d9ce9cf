#include "sound/card_timeline.h"

#include <algorithm>
#include <cmath>

namespace klangor {

namespace {

// Long-run share of each callback's deviation taken into the timeline: small, so jitter is averaged
// over about a hundred blocks, yet a card clock that drifts by a few hundred ppm is followed closely.
constexpr double k_settled_correction = 0.01;
// A deviation beyond this means the card skipped (an underrun, a suspended stream): start afresh.
constexpr double k_jump_ms = 20.0;

} // namespace

CardTimeline::CardTimeline(int sample_rate, double device_delay_ms)
    : frame_ms_(1000.0 / sample_rate), device_delay_ms_(device_delay_ms) {}

double CardTimeline::process_block(double callback_ms, int frames) {
    const double measured_ms = callback_ms + device_delay_ms_;
    const double error_ms = measured_ms - next_block_heard_ms_;
    if (blocks_since_start_ == 0 || std::abs(error_ms) > k_jump_ms) {
        next_block_heard_ms_ = measured_ms;
        blocks_since_start_ = 0;
    } else {
        // A plain running mean at first, so the start is as good as the average of the first callbacks,
        // then a fixed small share.
        const double correction =
            std::max(k_settled_correction, 1.0 / static_cast<double>(blocks_since_start_ + 1));
        next_block_heard_ms_ += correction * error_ms;
    }
    ++blocks_since_start_;
    const double heard_ms = next_block_heard_ms_;
    next_block_heard_ms_ += frames * frame_ms_;
    return heard_ms;
}

} // namespace klangor
