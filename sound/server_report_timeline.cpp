#include "sound/server_report_timeline.h"

namespace klangor {

namespace {

// The reports lie within 0.2 ms of their line on a quiet machine but wander by a few ms under load
// without the sound moving; a report this much later than the line after the buffer ran dry means the
// server held the sound back.
constexpr double k_moved_ms = 4.0;

} // namespace

ServerReportTimeline::ServerReportTimeline(int sample_rate, double first_heard_ms)
    : frame_ms_(1000.0 / sample_rate),
      timeline_(sample_rate, 0.0, k_moved_ms, CardTimeline::Skips::on_notice),
      next_heard_ms_(first_heard_ms) {}

double ServerReportTimeline::next_block(int frames, int underflows) {
    if (underflows != underflows_seen_) {
        underflows_seen_ = underflows;
        timeline_.expect_skip();
    }
    if (!reported_) {
        return next_heard_ms_; // a guess: the line starts with the first report
    }
    // The timeline smooths the server's reports, which come with the jitter of the render thread's wake-ups.
    return timeline_.process_block(next_heard_ms_, frames);
}

void ServerReportTimeline::block_written(int frames, const std::optional<Report>& report) {
    frames_written_ += frames;
    if (!report) {
        next_heard_ms_ += frames * frame_ms_; // no report yet or the stream is in a gap: blocks follow
        return;
    }
    next_heard_ms_ = report->made_ms + report->sink_ms +
                     static_cast<double>(frames_written_ - report->read_frame) * frame_ms_;
    reported_ = true;
}

} // namespace klangor
