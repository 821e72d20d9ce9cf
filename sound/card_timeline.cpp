#include "sound/card_timeline.h"

#include <algorithm>
#include <cmath>

namespace klangor {

namespace {

// Each update weighs this much less than the next: the fit follows about the last 2000 callbacks (ten
// seconds of even callbacks), enough to average jitter down to a few hundredths of a millisecond and
// short enough to follow a card clock whose rate wanders with temperature.
constexpr double k_forgetting = 1.0 - 1.0 / 2000.0;
// How fast the timeline may move towards the fitted line: a millisecond per second, more than any
// card drifts and little enough that a tone half a second after another moves by no more than a rounding.
constexpr double k_slew = 0.001;
// Updates before the card's rate is taken from the fit rather than from its nominal sample rate.
constexpr double k_updates_before_rate = 64.0;
// The most a card's clock is taken to differ from its nominal rate. Real cards stay within a few hundred
// parts per million; a rate fitted from a second of jittery reports can be off by far more, and the
// timeline would run away with it.
constexpr double k_most_drift = 500e-6;
// A callback this much later than the device's whole buffer means the buffer ran dry: the card skipped
// (an underrun, a suspended stream), and the timeline starts afresh. So does one this far early that is
// not part of a burst, before the fit has settled; afterwards it is an outlier like any other.
constexpr double k_jump_ms = 20.0;
// Once the fit has settled, a callback further than this off the line is a late wake-up or a burst's
// refill, no news about the card's clock: it is left out of the fit.
constexpr double k_trim_ms = 3.0;
// A run of this many left-out callbacks means the line itself has moved: start afresh. A server's reports
// wander off for several seconds without the sound moving, so they get about ten seconds.
constexpr int k_left_out_limit = 200;
constexpr int k_left_out_limit_on_notice = 2000;
// After the start and after a server's notice, the move of its reports arrives within this many blocks
// (two seconds of 256-frame blocks; the server first refills its buffer).
constexpr int k_skip_notice_blocks = 400;
// A callback closer than this share of a block to the previous one belongs to a burst.
constexpr double k_burst_gap_share = 0.25;

} // namespace

CardTimeline::CardTimeline(int sample_rate, double device_delay_ms, double skip_after_ms, Skips skips)
    : nominal_frame_ms_(1000.0 / sample_rate), device_delay_ms_(device_delay_ms),
      late_skip_ms_(skip_after_ms > 0.0 ? skip_after_ms : std::max(k_jump_ms, device_delay_ms)),
      skips_(skips), skip_expected_blocks_(k_skip_notice_blocks), frame_ms_(nominal_frame_ms_) {}

void CardTimeline::expect_skip() {
    skip_expected_blocks_ = k_skip_notice_blocks;
}

void CardTimeline::restart(double callback_ms) {
    next_block_ms_ = callback_ms;
    last_update_ms_ = callback_ms;
    frames_since_update_ = 0;
    frame_ms_ = nominal_frame_ms_;
    sum_weight_ = 1.0; // the first callback: the line's first point, at the origin
    sum_frames_ = sum_ms_ = sum_frames_squared_ = sum_frames_ms_ = 0.0;
    left_out_in_a_row_ = 0;
    ++restarts_;
}

void CardTimeline::update(double callback_ms) {
    // Move the origin of the sums to this callback: the older points lie dx frames and dy ms before it.
    const auto dx = static_cast<double>(frames_since_update_);
    const double dy = callback_ms - last_update_ms_;
    sum_frames_ms_ += -dx * sum_ms_ - dy * sum_frames_ + dx * dy * sum_weight_;
    sum_frames_squared_ += -2.0 * dx * sum_frames_ + dx * dx * sum_weight_;
    sum_frames_ -= dx * sum_weight_;
    sum_ms_ -= dy * sum_weight_;
    for (double* sum : {&sum_weight_, &sum_frames_, &sum_ms_, &sum_frames_squared_, &sum_frames_ms_}) {
        *sum *= k_forgetting;
    }
    sum_weight_ += 1.0; // this callback, at (0, 0)

    // A rate from a few jittery callbacks is worse than the nominal one; the phase alone is fitted until
    // enough have come.
    const double spread = sum_weight_ * sum_frames_squared_ - sum_frames_ * sum_frames_;
    if (sum_weight_ >= k_updates_before_rate && spread > 0.0) {
        frame_ms_ =
            std::clamp((sum_weight_ * sum_frames_ms_ - sum_frames_ * sum_ms_) / spread,
                       nominal_frame_ms_ * (1.0 - k_most_drift), nominal_frame_ms_ * (1.0 + k_most_drift));
    }
    // The timeline moves towards the fitted line no faster than k_slew, so consecutive blocks stay evenly
    // spaced while the fit settles.
    const double fitted_ms = callback_ms + (sum_ms_ - frame_ms_ * sum_frames_) / sum_weight_;
    const double most_ms = k_slew * dx * nominal_frame_ms_;
    next_block_ms_ += std::clamp(fitted_ms - next_block_ms_, -most_ms, most_ms);
    last_update_ms_ = callback_ms;
    frames_since_update_ = 0;
}

double CardTimeline::process_block(double callback_ms, int frames) {
    if (restarts_ < 0 || restart_pending_) {
        restart_pending_ = false;
        restart(callback_ms);
    } else {
        const double error_ms = callback_ms - next_block_ms_;
        // A burst's later blocks follow the previous one at once, and come early by whole blocks.
        const double block_ms = frames * nominal_frame_ms_;
        const bool in_burst = callback_ms - previous_callback_ms_ < k_burst_gap_share * block_ms ||
                              error_ms < -k_burst_gap_share * 2.0 * block_ms;
        if (in_burst && error_ms > -k_jump_ms * 4.0) {
            burst_lead_ms_ = std::max(burst_lead_ms_, -error_ms);
        } else if ((error_ms > late_skip_ms_ &&
                    (skips_ == Skips::by_late_callbacks || skip_expected_blocks_ > 0)) ||
                   (sum_weight_ < k_updates_before_rate && error_ms < -k_jump_ms)) {
            restart(callback_ms);
        } else if (sum_weight_ >= k_updates_before_rate && std::abs(error_ms) > k_trim_ms) {
            const int limit = skips_ == Skips::on_notice ? k_left_out_limit_on_notice : k_left_out_limit;
            if (++left_out_in_a_row_ > limit) {
                restart(callback_ms);
            }
        } else {
            left_out_in_a_row_ = 0;
            update(callback_ms);
        }
    }
    previous_callback_ms_ = callback_ms;
    skip_expected_blocks_ = std::max(0, skip_expected_blocks_ - 1);
    const double block_ms = next_block_ms_;
    next_block_ms_ += frames * frame_ms_;
    frames_since_update_ += frames;
    return block_ms + device_delay_ms_;
}

} // namespace klangor
