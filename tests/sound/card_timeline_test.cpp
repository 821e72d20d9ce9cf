#include "sound/card_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

// A sound server's reports of when the sound is heard, block by block, on a true line that starts at 1 s.
double true_heard_ms(int block) {
    return 1000.0 + block * k_block_ms;
}

TEST(CardTimelineServerReports, WanderingReportsDoNotMoveTheSound) {
    // Under load the server's reports ran up to 55 ms off and took seconds to come back, while the sound
    // itself went on evenly; following them put tones tens of ms off their beat.
    CardTimeline timeline(k_rate, k_delay_ms, 20.0, CardTimeline::Skips::on_notice);
    std::mt19937 random(31);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    constexpr int k_half_second_blocks = 94;
    std::vector<double> offsets_ms; // the timeline against the true line, block by block
    for (int block = 0; block < 6000; ++block) {
        const double since_ms = (block - 2000) * k_block_ms;
        const double wander_ms = block >= 2000 ? 55.0 * std::exp(-since_ms / 2000.0) : 0.0;
        const double heard_ms =
            timeline.process_block(true_heard_ms(block) + jitter(random) + wander_ms, k_block);
        offsets_ms.push_back(heard_ms - (true_heard_ms(block) + k_delay_ms));
    }
    double worst_offset_ms = 0.0;
    double worst_move_ms = 0.0; // how far a tone half a second after another moves against it
    for (std::size_t block = 200; block < offsets_ms.size(); ++block) {
        worst_offset_ms = std::max(worst_offset_ms, std::abs(offsets_ms[block]));
        worst_move_ms =
            std::max(worst_move_ms, std::abs(offsets_ms[block] - offsets_ms[block - k_half_second_blocks]));
    }
    EXPECT_LT(worst_move_ms, 0.75);
    EXPECT_LT(worst_offset_ms, 3.0);
    EXPECT_EQ(timeline.restarts(), 0);
}

TEST(CardTimelineServerReports, AfterTheServersNoticeAMoveStartsAfresh) {
    CardTimeline timeline(k_rate, k_delay_ms, 20.0, CardTimeline::Skips::on_notice);
    for (int block = 0; block < 1000; ++block) {
        timeline.process_block(true_heard_ms(block), k_block);
    }
    timeline.expect_skip(); // the buffer ran dry: what follows is heard 80 ms later
    for (int block = 1000; block < 1010; ++block) {
        const double moved_ms = true_heard_ms(block) + (block >= 1003 ? 80.0 : 0.0);
        EXPECT_NEAR(timeline.process_block(moved_ms, k_block), moved_ms + k_delay_ms, 1e-6) << block;
    }
    EXPECT_EQ(timeline.restarts(), 1);
}

TEST(CardTimelineServerReports, AMoveWithoutNoticeIsFollowedOnceItLasts) {
    CardTimeline timeline(k_rate, k_delay_ms, 20.0, CardTimeline::Skips::on_notice);
    double heard_ms = 0.0;
    for (int block = 0; block < 5000; ++block) {
        heard_ms = timeline.process_block(true_heard_ms(block) + (block >= 1000 ? 30.0 : 0.0), k_block);
    }
    EXPECT_NEAR(heard_ms, true_heard_ms(4999) + 30.0 + k_delay_ms, 1e-6);
}

TEST(CardTimelineServerReports, ASettlingReportAfterTheStartDoesNotSkewTheRate) {
    // The first reports after a start came 12 ms apart within 20 blocks; a rate fitted from them ran the
    // timeline tens of ms away from every later report.
    CardTimeline timeline(k_rate, k_delay_ms, 20.0, CardTimeline::Skips::on_notice);
    double worst_error_ms = 0.0;
    for (int block = 0; block < 4000; ++block) {
        const double report_ms = true_heard_ms(block) + (block >= 20 ? 12.0 : 0.0);
        const double heard_ms = timeline.process_block(report_ms, k_block);
        worst_error_ms = std::max(worst_error_ms, std::abs(heard_ms - (report_ms + k_delay_ms)));
    }
    EXPECT_LT(worst_error_ms, 12.5);
}

} // namespace
} // namespace klangor
