#include "sound/server_report_timeline.h"

namespace klangor {

namespace {

// The server reports when the sound is heard, not when it wanted it: after the start and after the
// buffer ran dry, a report that moves by more than a few milliseconds means the stream really moved.
// A short buffer runs dry for a short while, so the move may be short too (a 20 ms threshold left
// 5-15 ms moves standing for seconds); the reports themselves lie within 0.2 ms of their line.
constexpr double k_moved_ms = 4.0;

} // namespace

ServerReportTimeline::ServerReportTimeline(int sample_rate, double first_heard_ms)
    : frame_ms_(1000.0 / sample_rate),
      timeline_(sample_rate, 0.0, k_moved_ms, CardTimeline::Skips::on_notice),
      next_heard_ms_(first_heard_ms) {}

double ServerReportTimeline::next_block(int frames, int underflows, double now_ms) {
    if (underflows != underflows_seen_) {
        underflows_seen_ = underflows;
        timeline_.expect_skip(); // the sound after the gap is heard later
        dry_at_ms_ = now_ms;
    }
    // The timeline smooths the server's reports, which come with the jitter of the render thread's wake-ups.
    return timeline_.process_block(next_heard_ms_, frames);
}

void ServerReportTimeline::block_written(int frames, const std::optional<Report>& report) {
    frames_written_ += frames;
    if (!report) {
        next_heard_ms_ += frames * frame_ms_; // no report yet: the blocks follow each other
        return;
    }
    next_heard_ms_ = report->made_ms + report->sink_ms +
                     static_cast<double>(frames_written_ - report->read_frame) * frame_ms_;
    // The gap of a short buffer is short and may even drop sound instead of delaying it, so the first
    // report made after it is followed whichever way it moved.
    if (dry_at_ms_ && report->made_ms > *dry_at_ms_) {
        timeline_.restart_at_next_block();
        dry_at_ms_.reset();
    }
}

} // namespace klangor
