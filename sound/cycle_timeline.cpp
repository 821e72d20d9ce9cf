#include "sound/cycle_timeline.h"

#include <algorithm>
#include <cmath>

namespace klangor {

namespace {

// The server's reports may wander by this much for a while without the sound moving (its delay is
// re-estimated as the graph runs); only a missed cycle moves the sound for certain.
constexpr double k_wander_ms = 20.0;
// A report this much before the end of the blocks already written says those blocks still wait in the
// device's buffer, not that the sound moved: the cycles' own jitter stays far below it.
constexpr double k_waiting_ms = 1.0;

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
            previous_end_ms_.reset();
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
    double reported_ms = report.cycle_ms + report.delay_ms;
    if (previous_end_ms_ && reported_ms < *previous_end_ms_ - k_waiting_ms) {
        // The first cycle after the cycles grew begins one old cycle after the last, though that one
        // carried a new cycle's frames: they wait in the buffer, and every later block with them. Taken
        // for a move of the sound, the timeline left these reports out and after some seconds started
        // afresh on them, a cycle early, in the middle of a melody.
        reported_ms = *previous_end_ms_;
    }
    const double heard_ms = timeline_.process_block(reported_ms, report.frames);
    previous_end_ms_ = heard_ms + cycle_length_ms;
    return heard_ms;
}

} // namespace klangor
