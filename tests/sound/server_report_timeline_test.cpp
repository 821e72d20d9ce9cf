#include "sound/server_report_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr int k_block = 256;
constexpr double k_block_ms = k_block * 1000.0 / k_rate;
constexpr double k_sink_ms = 10.0; // from the frame the card reads to the loudspeaker

// A sound server as the output sees it: frame f of the stream is heard at line_ms + f / rate. The output
// writes block b at 960 + b * 5.333 ms, 40 ms before the server's first line puts it; the server makes a
// timing report every tenth block.
struct SimulatedServer {
    double line_ms = 1000.0;
    int underflows = 0;
    std::optional<ServerReportTimeline::Report> report; // the last one made; none before it plays

    double heard_ms(std::int64_t frame) const {
        return line_ms + static_cast<double>(frame) * k_block_ms / k_block;
    }
    static double written_ms(std::int64_t block) { return 960.0 + static_cast<double>(block) * k_block_ms; }

    // A report made at `made_ms`: the frame the card reads then, and how long it takes to be heard.
    void report_at(double made_ms) {
        const auto read_frame =
            static_cast<std::int64_t>(std::floor((made_ms + k_sink_ms - line_ms) * k_rate / 1000.0));
        report = ServerReportTimeline::Report{made_ms, read_frame, heard_ms(read_frame) - made_ms};
    }
};

// Writes `blocks` blocks from `first`: returns the heard time the timeline gave the last one.
double write_blocks(ServerReportTimeline& timeline, SimulatedServer& server, std::int64_t first, int blocks) {
    double heard = 0.0;
    for (std::int64_t block = first; block < first + blocks; ++block) {
        const double now = SimulatedServer::written_ms(block);
        heard = timeline.next_block(k_block, server.underflows);
        if (block % 10 == 0) {
            server.report_at(now);
        }
        timeline.block_written(k_block, server.report);
    }
    return heard;
}

TEST(ServerReportTimeline, BlocksFollowEachOtherUntilTheServerReportsThenTheReportedLine) {
    SimulatedServer server;
    // The first block is taken to be heard at 970, 30 ms before the server's line puts it.
    ServerReportTimeline timeline(k_rate, 970.0);
    std::optional<ServerReportTimeline::Report> none;
    EXPECT_DOUBLE_EQ(timeline.next_block(k_block, 0), 970.0);
    timeline.block_written(k_block, none);
    EXPECT_NEAR(timeline.next_block(k_block, 0), 970.0 + 16.0 / 3.0, 1e-9) << "256 frames at 48 kHz later";
    timeline.block_written(k_block, none);

    // From the first report on, each block is heard where the server's line puts its first frame.
    server.report_at(SimulatedServer::written_ms(2));
    EXPECT_NEAR(timeline.next_block(k_block, 0), 970.0 + 32.0 / 3.0, 1e-9);
    timeline.block_written(k_block, server.report);
    for (std::int64_t block = 3; block < 400; ++block) {
        EXPECT_NEAR(write_blocks(timeline, server, block, 1), server.heard_ms(block * k_block), 1e-6)
            << block;
    }
    EXPECT_EQ(timeline.restarts(), 0) << "the line begins with the first report: nothing to restart";
}

struct DryCase {
    const char* name;
    double move_ms;             // how much later the sound goes on after the server's buffer ran dry
    double first_report_off_ms; // how far the first report after the gap lies off the server's line
    int restarts;               // how often the timeline starts afresh for it
    int follows_after_block;    // the block after which the timeline has followed a move
};

void PrintTo(const DryCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerReportTimelineDry : public ::testing::TestWithParam<DryCase> {};

// The buffer runs dry before block 505 is written; the reports are made every tenth block. A report made
// before the gap shows the old line and moves nothing. Without a prebuffer the server plays on through
// the gap, so its line stays where it was: a report that wanders off after the gap (as under load) must
// not carry every later tone with it. A server that held the sound back all the same is followed once its
// reports after the gap have kept to the new line for half a second (the report of block 610).
TEST_P(ServerReportTimelineDry, AfterTheBufferRanDryTheTimelineMovesOnlyWithTheSound) {
    const DryCase& dry = GetParam();
    SimulatedServer server;
    ServerReportTimeline timeline(k_rate, server.heard_ms(0));
    write_blocks(timeline, server, 0, 505);
    const int restarts_before = timeline.restarts();
    const double old_line_ms = server.line_ms;

    ++server.underflows;
    server.line_ms += dry.move_ms;
    for (std::int64_t block = 505; block <= 510; ++block) {
        const double expected = old_line_ms + static_cast<double>(block) * k_block_ms;
        EXPECT_NEAR(write_blocks(timeline, server, block, 1), expected, 1e-6)
            << "block " << block << ": a report made before the gap moves nothing";
        if (block == 510) {
            server.report->sink_ms += dry.first_report_off_ms;
            timeline.block_written(0, server.report); // the report the next blocks see
        }
    }
    for (std::int64_t block = 511; block < 620; ++block) {
        const double expected = block > dry.follows_after_block
                                    ? server.heard_ms(block * k_block)
                                    : old_line_ms + static_cast<double>(block) * k_block_ms;
        EXPECT_NEAR(write_blocks(timeline, server, block, 1), expected, 1e-6)
            << "block " << block << " is heard where the server plays it";
    }
    EXPECT_EQ(timeline.restarts(), restarts_before + dry.restarts);

    // Later reports on the same line move nothing more.
    EXPECT_NEAR(write_blocks(timeline, server, 620, 1000), server.heard_ms(1619 * k_block), 1e-6);
    EXPECT_EQ(timeline.restarts(), restarts_before + dry.restarts);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ServerReportTimelineDry,
                         ::testing::Values(DryCase{"PlaysOnThroughTheGap", 0.0, 0.0, 0, 510},
                                           DryCase{"FirstReportAfterTheGapWanders", 0.0, 3.5, 0, 510},
                                           DryCase{"FirstReportAfterTheGapWandersFar", 0.0, 30.0, 0, 510},
                                           DryCase{"FirstReportAfterTheGapWandersEarly", 0.0, -3.5, 0, 510},
                                           DryCase{"ServerHeldTheSoundBack30ms", 30.0, 0.0, 1, 610},
                                           DryCase{"ServerHeldTheSoundBack6ms", 6.0, 0.0, 1, 610}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server whose card runs `drift_ppm` slow against the steady clock and whose reports come late: each
// report reads the frame and its delay at one moment and is stamped up to `late_noise_ms` later, or
// `late_ms` later while it is made between blocks `late_from` and `late_to`. The output writes each block
// 40 ms before it is heard and the server reports every tenth block. The buffer may run dry before
// `dry_block`, after which the sound may go on `move_ms` later.
struct Scenario {
    const char* name;
    double drift_ppm;
    double late_noise_ms;
    int late_from = -1;
    int late_to = -1;
    double late_ms = 0.0;
    int dry_block = -1;
    double move_ms = 0.0;
    int unsettled_blocks = 0; // after the dry run: blocks in which a move may not yet be followed
    int restarts = 0;
};

void PrintTo(const Scenario& c, std::ostream* out) {
    *out << c.name;
}

class ServerReportTimelineScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(ServerReportTimelineScenario, EveryBlockIsHeardWhereTheServerPlaysIt) {
    const Scenario& row = GetParam();
    const double card_frame_ms = (1000.0 / k_rate) * (1.0 + row.drift_ppm * 1e-6);
    const std::int64_t dry_frame = row.dry_block < 0 ? -1 : std::int64_t{row.dry_block} * k_block;
    const auto heard_ms = [&](std::int64_t frame) {
        const double moved = dry_frame >= 0 && frame >= dry_frame ? row.move_ms : 0.0;
        return 1000.0 + static_cast<double>(frame) * card_frame_ms + moved;
    };
    // The frame the card reads at `at_ms` (the first frame heard `k_sink_ms` later).
    const auto read_frame = [&](double at_ms) {
        const double heard = at_ms + k_sink_ms;
        if (dry_frame >= 0 && heard >= heard_ms(dry_frame) - row.move_ms) {
            if (heard < heard_ms(dry_frame)) {
                return dry_frame; // in the gap, waiting for the moved sound
            }
            return dry_frame +
                   static_cast<std::int64_t>(std::floor((heard - heard_ms(dry_frame)) / card_frame_ms));
        }
        return static_cast<std::int64_t>(std::floor((heard - 1000.0) / card_frame_ms));
    };

    std::mt19937 random(2026);
    std::uniform_real_distribution<double> noise(0.0, row.late_noise_ms);
    ServerReportTimeline timeline(k_rate, heard_ms(0));
    std::optional<ServerReportTimeline::Report> report;
    int underflows = 0;
    double worst_ms = 0.0;
    int worst_block = -1;
    for (int block = 0; block < 12000; ++block) {
        const std::int64_t frame = std::int64_t{block} * k_block;
        const double written_ms = heard_ms(frame) - 40.0;
        if (block == row.dry_block) {
            ++underflows;
        }
        const double heard = timeline.next_block(k_block, underflows);
        const bool unsettled =
            row.dry_block >= 0 && block >= row.dry_block && block < row.dry_block + row.unsettled_blocks;
        if (block >= 200 && !unsettled && std::abs(heard - heard_ms(frame)) > worst_ms) {
            worst_ms = std::abs(heard - heard_ms(frame));
            worst_block = block;
        }
        if (block % 10 == 0) {
            const std::int64_t read = read_frame(written_ms);
            const double late =
                noise(random) + (block >= row.late_from && block < row.late_to ? row.late_ms : 0.0);
            report = ServerReportTimeline::Report{written_ms + late, read, heard_ms(read) - written_ms};
        }
        timeline.block_written(k_block, report);
    }
    EXPECT_LT(worst_ms, 0.5) << "worst at block " << worst_block;
    EXPECT_EQ(timeline.restarts(), row.restarts);
}

// While the sound rests, the output writes a stretch of silence ahead and, when a tone comes, writes
// over the part beyond its usual buffer: the frames before and after keep their places on the line.
TEST(ServerReportTimeline, SilenceWrittenAheadAndTakenBackKeepsEveryFrameOnTheLine) {
    SimulatedServer server;
    ServerReportTimeline timeline(k_rate, 970.0);
    write_blocks(timeline, server, 0, 400);
    const std::int64_t before_stretch = 400 * k_block;
    EXPECT_NEAR(timeline.written_frame_ms(0), server.heard_ms(before_stretch), 0.05);

    constexpr std::int64_t k_stretch = 12000; // 250 ms
    timeline.block_written(static_cast<int>(k_stretch), server.report);
    EXPECT_NEAR(timeline.written_frame_ms(0), server.heard_ms(before_stretch + k_stretch), 0.05);
    EXPECT_NEAR(timeline.written_frame_ms(k_stretch), server.heard_ms(before_stretch), 0.05)
        << "the stretch's first frame, as the engine catches up with it";

    timeline.take_back(9000);
    EXPECT_NEAR(timeline.next_block(k_block, server.underflows), server.heard_ms(before_stretch + 3000), 0.05)
        << "the block written over the stretch is heard where its frame plays";
}

TEST(ServerReportTimeline, TakingBackBeforeTheFirstReportMovesTheGuess) {
    ServerReportTimeline timeline(k_rate, 970.0);
    timeline.block_written(4800, std::nullopt);
    EXPECT_NEAR(timeline.written_frame_ms(0), 1070.0, 1e-9);
    EXPECT_NEAR(timeline.written_frame_ms(2400), 1020.0, 1e-9);
    timeline.take_back(2400);
    EXPECT_NEAR(timeline.next_block(k_block, 0), 1020.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerReportTimelineScenario,
    ::testing::Values(
        Scenario{.name = "QuietReports", .drift_ppm = 0.0, .late_noise_ms = 0.2},
        // The line lies under the reports, not among them: an average is late by half their spread.
        Scenario{.name = "ReportsUpTo3msLate", .drift_ppm = 0.0, .late_noise_ms = 3.0},
        Scenario{.name = "CardClock300ppmSlow", .drift_ppm = 300.0, .late_noise_ms = 0.2},
        Scenario{.name = "CardClock100ppmFast", .drift_ppm = -100.0, .late_noise_ms = 0.2},
        Scenario{.name = "CardClock300ppmFastReportsUpTo3msLate", .drift_ppm = -300.0, .late_noise_ms = 3.0},
        Scenario{.name = "ReportsWanderLateFor8s",
                 .drift_ppm = 0.0,
                 .late_noise_ms = 0.2,
                 .late_from = 3000,
                 .late_to = 4500,
                 .late_ms = 30.0},
        Scenario{.name = "ReportsWanderLateFor8sOnACard200ppmSlow",
                 .drift_ppm = 200.0,
                 .late_noise_ms = 1.0,
                 .late_from = 3000,
                 .late_to = 4500,
                 .late_ms = 30.0},
        // The first reports after the buffer ran dry come late: the sound went on where it was.
        Scenario{.name = "DryRunThenReportsLateForAThirdOfASecond",
                 .drift_ppm = 0.0,
                 .late_noise_ms = 0.2,
                 .late_from = 3000,
                 .late_to = 3060,
                 .late_ms = 25.0,
                 .dry_block = 3000},
        Scenario{.name = "DryRunThenLateReportsOnACard200ppmFast",
                 .drift_ppm = -200.0,
                 .late_noise_ms = 1.0,
                 .late_from = 3000,
                 .late_to = 3060,
                 .late_ms = 12.0,
                 .dry_block = 3000},
        // A clock stepped under one report: it comes 40 ms early, and nothing moved.
        Scenario{.name = "OneReportFarEarly",
                 .drift_ppm = 0.0,
                 .late_noise_ms = 0.2,
                 .late_from = 5000,
                 .late_to = 5001,
                 .late_ms = -40.0},
        // A server that holds the sound back after running dry is followed within a second.
        Scenario{.name = "ServerHeldTheSoundBack30msReportsLate",
                 .drift_ppm = 100.0,
                 .late_noise_ms = 1.0,
                 .dry_block = 3000,
                 .move_ms = 30.0,
                 .unsettled_blocks = 190,
                 .restarts = 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace klangor
