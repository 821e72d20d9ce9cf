#include "sound/server_report_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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
};

void PrintTo(const DryCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerReportTimelineDry : public ::testing::TestWithParam<DryCase> {};

// The buffer runs dry before block 505 is written; the reports are made every tenth block. A report made
// before the gap shows the old line and moves nothing. Without a prebuffer the server plays on through
// the gap, so its line stays where it was: a report that wanders off after the gap (as under load) must
// not carry every later tone with it. A server that held the sound back all the same is followed from its
// first report after the gap.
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
    for (std::int64_t block = 511; block < 520; ++block) {
        EXPECT_NEAR(write_blocks(timeline, server, block, 1), server.heard_ms(block * k_block), 1e-6)
            << "block " << block << " is heard where the server plays it";
    }
    EXPECT_EQ(timeline.restarts(), restarts_before + dry.restarts);

    // Later reports on the same line move nothing more.
    EXPECT_NEAR(write_blocks(timeline, server, 520, 1000), server.heard_ms(1519 * k_block), 1e-6);
    EXPECT_EQ(timeline.restarts(), restarts_before + dry.restarts);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ServerReportTimelineDry,
                         ::testing::Values(DryCase{"PlaysOnThroughTheGap", 0.0, 0.0, 0},
                                           DryCase{"FirstReportAfterTheGapWanders", 0.0, 3.5, 0},
                                           DryCase{"FirstReportAfterTheGapWandersEarly", 0.0, -3.5, 0},
                                           DryCase{"ServerHeldTheSoundBack30ms", 30.0, 0.0, 1},
                                           DryCase{"ServerHeldTheSoundBack6ms", 6.0, 0.0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace klangor
