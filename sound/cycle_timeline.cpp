#include "sound/cycle_timeline.h"

#include <algorithm>
#include <cmath>

namespace klangor {

namespace {

// The server's reports may wander by this much for a while without the sound moving (its delay is
// re-estimated as the graph runs); only a missed cycle moves the sound for certain.
constexpr double k_wander_ms = 20.0;

} // namespace

CycleTimeline::CycleTimeline(int sample_rate)
    : frame_ms_(1000.0 / sample_rate),
      timeline_(sample_rate, 0.0, k_wander_ms, CardTimeline::Skips::on_notice) {}

double CycleTimeline::process_cycle(const Report& report) {
    const double cycle_length_ms = report.frames * frame_ms_;
    if (expected_graph_ms_) {
        const double ahead_ms = report.graph_ms - *expected_graph_ms_;
        if (ahead_ms >= 0.5 * cycle_length_ms) {
            // The graph's clock went on for cycles without our block: either the graph ran them without
            // us, or its driver woke late and skipped them. Either way our next block is heard where the
            // graph's clock now stands, so the timeline follows at once; keeping the old line placed every
            // tone until the next large jump a cycle late.
            missed_cycles_ += std::max(1, static_cast<int>(std::lround(ahead_ms / cycle_length_ms)));
            timeline_.restart_at_next_block();
        } else if (ahead_ms <= -0.5 * cycle_length_ms) {
            timeline_.restart_at_next_block(); // the graph's clock started again (a new driver)
        }
    }
    if (report.block_waiting && !block_was_waiting_) {
        // Our block came too late for its cycle and waits for the next: our sound moved by a cycle for
        // certain.
        ++missed_cycles_;
        timeline_.restart_at_next_block();
    }
    block_was_waiting_ = report.block_waiting;
    expected_graph_ms_ = report.graph_ms + cycle_length_ms;
    return timeline_.process_block(report.cycle_ms + report.delay_ms, report.frames);
}

} // namespace klangor
