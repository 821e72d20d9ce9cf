#include "sound/cycle_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr int k_cycle_frames = 256;
constexpr double k_cycle_ms = k_cycle_frames * 1000.0 / k_rate;
constexpr double k_device_delay_ms = 10.0;
constexpr double k_start_ms = 1000.0;

// A PipeWire graph running 256-frame cycles: cycle n begins at k_start_ms + n cycles, its graph clock
// reads n cycles, and a block written in it is heard one device delay after the cycle began.
CycleTimeline::Report cycle_report(int cycle, double delay_ms = k_device_delay_ms) {
    CycleTimeline::Report report;
    report.cycle_ms = k_start_ms + cycle * k_cycle_ms;
    report.graph_ms = cycle * k_cycle_ms;
    report.delay_ms = delay_ms;
    report.frames = k_cycle_frames;
    return report;
}

double true_heard_ms(int cycle) {
    return k_start_ms + cycle * k_cycle_ms + k_device_delay_ms;
}

TEST(CardCycles, WanderingReportsKeepTheBlocksOnTheirLine) {
    // The reported delay wanders by up to 2.5 ms over seconds (the server re-estimates it) and each cycle
    // begins with some jitter, while the sound itself runs evenly: tones half a second apart must keep
    // their distance, and no cycle is taken for missed.
    CycleTimeline timeline(k_rate);
    std::mt19937 random(18);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    constexpr int k_half_second_cycles = 94;
    std::vector<double> offsets_ms;
    for (int cycle = 0; cycle < 6000; ++cycle) {
        CycleTimeline::Report report =
            cycle_report(cycle, k_device_delay_ms + 2.5 * std::sin(cycle * k_cycle_ms / 3000.0));
        report.cycle_ms += jitter(random);
        offsets_ms.push_back(timeline.process_cycle(report) - true_heard_ms(cycle));
    }
    double worst_move_ms = 0.0;
    double worst_step_ms = 0.0;
    for (std::size_t cycle = k_half_second_cycles; cycle < offsets_ms.size(); ++cycle) {
        worst_move_ms =
            std::max(worst_move_ms, std::abs(offsets_ms[cycle] - offsets_ms[cycle - k_half_second_cycles]));
        worst_step_ms = std::max(worst_step_ms, std::abs(offsets_ms[cycle] - offsets_ms[cycle - 1]));
    }
    EXPECT_LT(worst_move_ms, 0.75);
    EXPECT_LT(worst_step_ms, 0.03) << "consecutive blocks are not evenly spaced";
    EXPECT_EQ(timeline.missed_cycles(), 0);
    EXPECT_EQ(timeline.restarts(), 0);
}

struct MissCase {
    const char* name;
    int graph_jump_cycles; // the graph's clock jumps by this many cycles more than one
    int sound_move_cycles; // our sound is heard this many cycles later from then on
    bool block_waits;      // our block came late and waits for the next cycle
    int expected_missed;
};

class CardCyclesMissed : public ::testing::TestWithParam<MissCase> {};

// Under load PipeWire ran cycles without the program's block, or its driver woke late and skipped
// cycles; either way the graph's clock jumped and our next block was heard where it then stood. Nothing
// was counted, and a jump shorter than the timeline's tolerance was not followed: every tone until the
// next large jump was heard one or two cycles (5.3-21 ms) later than placed.
TEST_P(CardCyclesMissed, CountsTheMissAndFollowsWhereTheSoundIsHeardNow) {
    const MissCase& row = GetParam();
    CycleTimeline timeline(k_rate);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        EXPECT_NEAR(timeline.process_cycle(cycle_report(cycle)), true_heard_ms(cycle), 1e-6);
    }
    for (int block = 1000; block < 1400; ++block) {
        CycleTimeline::Report report = cycle_report(block + row.sound_move_cycles);
        report.graph_ms = (block + row.graph_jump_cycles) * k_cycle_ms;
        if (row.block_waits) {
            report.cycle_ms = k_start_ms + block * k_cycle_ms;
            report.delay_ms += k_cycle_ms; // the waiting block is counted in the delay
            report.block_waiting = true;
        }
        EXPECT_NEAR(timeline.process_cycle(report), true_heard_ms(block + row.sound_move_cycles), 1e-6)
            << block;
    }
    EXPECT_EQ(timeline.missed_cycles(), row.expected_missed);
}

INSTANTIATE_TEST_SUITE_P(Table, CardCyclesMissed,
                         ::testing::Values(MissCase{"block_waits_a_cycle", 0, 1, true, 1},
                                           MissCase{"graph_jumps_a_cycle", 1, 1, false, 1},
                                           MissCase{"graph_jumps_two_cycles", 2, 2, false, 2},
                                           MissCase{"graph_jumps_many_cycles", 5, 5, false, 5}),
                         [](const ::testing::TestParamInfo<MissCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CardCycles, SeveralCyclesMissedAtOnceAreCountedEach) {
    CycleTimeline timeline(k_rate);
    for (int cycle = 0; cycle < 100; ++cycle) {
        timeline.process_cycle(cycle_report(cycle));
    }
    timeline.process_cycle(cycle_report(103));
    EXPECT_EQ(timeline.missed_cycles(), 3);
}

TEST(CardCycles, LongerCyclesAfterGrowingAreNoMissedCycles) {
    // After the output asks for longer cycles the graph's clock advances by the new length.
    CycleTimeline timeline(k_rate);
    double graph_ms = 0.0;
    double heard_ms = 0.0;
    for (int cycle = 0; cycle < 400; ++cycle) {
        CycleTimeline::Report report = cycle_report(0);
        report.frames = cycle < 200 ? k_cycle_frames : 2 * k_cycle_frames;
        report.graph_ms = graph_ms;
        report.cycle_ms = k_start_ms + graph_ms;
        heard_ms = timeline.process_cycle(report);
        graph_ms += report.frames * 1000.0 / k_rate;
    }
    EXPECT_EQ(timeline.missed_cycles(), 0);
    EXPECT_NEAR(heard_ms, k_start_ms + graph_ms - 2 * k_cycle_ms + k_device_delay_ms, 1e-6);
}

struct GrowCase {
    const char* name;
    int stall_cycles; // the graph then stalls and skips this many of the longer cycles (0: none)
};

void PrintTo(const GrowCase& row, std::ostream* out) {
    *out << row.name;
}

class CardCyclesGrow : public ::testing::TestWithParam<GrowCase> {};

// As PipeWire applies a longer cycle: the first long cycle (512 frames) begins one short cycle after the
// last short one, and so does the next, though the first carried 512 frames; from then on both clocks
// advance by 512 frames a cycle. The frames of the first long cycle wait in the buffer, so every later
// block is heard 256 frames after its cycle began, as the graph's clock says. The timeline took the
// reports for a move, left them out, and after 2000 cycles started afresh on them: from then on every
// tone was heard a short cycle (5.3 ms) later than placed. A stall that skips long cycles empties the
// buffer: the sound is then heard where the cycle's report says.
TEST_P(CardCyclesGrow, LaterBlocksFollowTheFramesWaitingInTheBuffer) {
    const GrowCase& row = GetParam();
    CycleTimeline timeline(k_rate);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        timeline.process_cycle(cycle_report(cycle));
    }
    constexpr int k_long_frames = 2 * k_cycle_frames;
    constexpr double k_long_ms = 2 * k_cycle_ms;
    constexpr int k_stall_at = 2500;
    double cycle_ms = k_start_ms + 1000 * k_cycle_ms;
    double graph_ms = 1000 * k_cycle_ms;
    double waiting_ms = 0.0; // what waits in the buffer when a cycle begins
    for (int block = 0; block < 3000; ++block) {
        if (block == k_stall_at && row.stall_cycles > 0) {
            cycle_ms += row.stall_cycles * k_long_ms;
            graph_ms += row.stall_cycles * k_long_ms;
            waiting_ms = 0.0; // the device played the waiting frames and then ran dry
        }
        CycleTimeline::Report report = cycle_report(0);
        report.cycle_ms = cycle_ms;
        report.graph_ms = graph_ms;
        report.frames = k_long_frames;
        ASSERT_NEAR(timeline.process_cycle(report), cycle_ms + waiting_ms + k_device_delay_ms, 1e-6) << block;
        // The first long cycle is followed one short cycle later, with its frames not yet played.
        cycle_ms += block == 0 ? k_cycle_ms : k_long_ms;
        waiting_ms += block == 0 ? k_cycle_ms : 0.0;
        graph_ms += k_long_ms;
    }
    EXPECT_EQ(timeline.missed_cycles(), row.stall_cycles);
}

INSTANTIATE_TEST_SUITE_P(Table, CardCyclesGrow,
                         ::testing::Values(GrowCase{"cycles_grow", 0},
                                           GrowCase{"cycles_grow_then_graph_stalls", 4}),
                         [](const ::testing::TestParamInfo<GrowCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace klangor
