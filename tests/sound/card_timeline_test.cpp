#include "sound/card_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr int k_block = 256;
constexpr double k_block_ms = k_block * 1000.0 / k_rate;
constexpr double k_delay_ms = 10.0;

struct TimelineCase {
    const char* name;
    double jitter_ms; // callbacks come up to this much early or late, uniformly
    double drift_ppm; // the card's clock runs this much fast
};

class CardTimelineFollow : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(CardTimelineFollow, StaysOnTheCardsTrueTimelineDespiteJitter) {
    const TimelineCase& row = GetParam();
    CardTimeline timeline(k_rate, k_delay_ms);
    std::mt19937 random(777);
    std::uniform_real_distribution<double> jitter(-row.jitter_ms, row.jitter_ms);
    const double card_block_ms = k_block_ms * (1.0 - row.drift_ppm * 1e-6);
    double worst_error_ms = 0.0;
    double worst_step_error_ms = 0.0;
    double previous_heard_ms = 0.0;
    for (int block = 0; block < 4000; ++block) {
        const double true_callback_ms = 1000.0 + block * card_block_ms;
        const double heard_ms = timeline.process_block(true_callback_ms + jitter(random), k_block);
        if (block >= 200) { // after about a second
            worst_error_ms = std::max(worst_error_ms, std::abs(heard_ms - (true_callback_ms + k_delay_ms)));
            worst_step_error_ms =
                std::max(worst_step_error_ms, std::abs(heard_ms - previous_heard_ms - k_block_ms));
        }
        previous_heard_ms = heard_ms;
    }
    EXPECT_LT(worst_error_ms, 0.25) << "the timeline wanders with the callbacks";
    EXPECT_LT(worst_step_error_ms, 0.03) << "consecutive blocks are not evenly spaced";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardTimelineFollow,
    ::testing::Values(TimelineCase{"steady", 0.0, 0.0}, TimelineCase{"jittery", 1.5, 0.0},
                      TimelineCase{"drifting", 0.5, 300.0}, TimelineCase{"drifting_slow", 0.5, -300.0}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

TEST(CardTimeline, FirstBlockIsHeardOneDeviceDelayAfterItsCallback) {
    CardTimeline timeline(k_rate, k_delay_ms);
    EXPECT_DOUBLE_EQ(timeline.process_block(500.0, k_block), 500.0 + k_delay_ms);
    EXPECT_DOUBLE_EQ(timeline.process_block(500.0 + k_block_ms, k_block), 500.0 + k_block_ms + k_delay_ms);
}

TEST(CardTimeline, StartsAfreshAfterTheCardSkips) {
    CardTimeline timeline(k_rate, k_delay_ms);
    double callback_ms = 0.0;
    for (int block = 0; block < 100; ++block, callback_ms += k_block_ms) {
        timeline.process_block(callback_ms, k_block);
    }
    callback_ms += 80.0; // an underrun: the card stalled
    EXPECT_NEAR(timeline.process_block(callback_ms, k_block), callback_ms + k_delay_ms, 1e-9);
}

} // namespace
} // namespace klangor
