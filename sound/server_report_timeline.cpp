#include "sound/server_report_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klangor {

namespace {

// A report this much later than the line is a late report, not news; only a run of them just after the
// start or after the server's notice that the buffer ran dry means that the sound moved.
constexpr double k_late_ms = 4.0;
// A report can come late but not early, so one earlier than the line by more than its rounding is news:
// up to this much it lowers the line at once; further off (a clock stepped under it) a run must confirm it.
constexpr double k_early_ms = 2.0;
// How long a run of reports off the line to the same side must last to move it (the reports of half a
// second, about ten).
constexpr double k_run_ms = 500.0;
// After the start, a notice or a move, the sound may move within this many blocks (two seconds of
// 256-frame blocks; the server first refills its buffer).
constexpr int k_notice_blocks = 400;
// The reports touching the envelope lie this close to it; the card's rate is fitted through them.
constexpr double k_touching_ms = 1.0;
// The rate is fitted once the envelope spans this long; before, the nominal rate (or the last fit) holds.
constexpr double k_fit_span_s = 1.0;
constexpr int k_fit_least_points = 4;
// The rate is fitted anew only while reports this recent touch the envelope.
constexpr double k_recent_s = 1.0;
// The most a card's clock is taken to differ from its nominal rate: real cards stay within a few hundred
// parts per million.
constexpr double k_most_drift = 500e-6;

} // namespace

ServerReportTimeline::ServerReportTimeline(int sample_rate, double first_heard_ms)
    : frame_ms_(1000.0 / sample_rate), bucket_frames_(std::max(1, sample_rate / 4)),
      next_heard_ms_(first_heard_ms), notice_blocks_left_(k_notice_blocks) {}

double ServerReportTimeline::next_block(int /*frames*/, int underflows) {
    if (underflows != underflows_seen_) {
        underflows_seen_ = underflows;
        notice_blocks_left_ = k_notice_blocks;
    } else {
        notice_blocks_left_ = std::max(0, notice_blocks_left_ - 1);
    }
    settle_blocks_left_ = std::max(0, settle_blocks_left_ - 1);
    if (!reported_) {
        return next_heard_ms_; // a guess: the line starts with the first report
    }
    return line_ms(static_cast<double>(frames_written_));
}

void ServerReportTimeline::block_written(int frames, const std::optional<Report>& report) {
    frames_written_ += frames;
    if (!report) {
        if (!reported_) {
            next_heard_ms_ += frames * frame_ms_; // no report yet: blocks follow each other
        }
        return;
    }
    if (report->read_frame == last_read_frame_ && report->sink_ms == last_sink_ms_) {
        return; // the same report again
    }
    last_read_frame_ = report->read_frame;
    last_sink_ms_ = report->sink_ms;
    take(*report);
}

double ServerReportTimeline::written_frame_ms(std::int64_t frames_back) const {
    if (!reported_) {
        return next_heard_ms_ - static_cast<double>(frames_back) * frame_ms_;
    }
    return line_ms(static_cast<double>(frames_written_ - frames_back));
}

void ServerReportTimeline::take_back(std::int64_t frames) {
    frames_written_ -= frames;
    if (!reported_) {
        next_heard_ms_ -= static_cast<double>(frames) * frame_ms_;
    }
}

double ServerReportTimeline::line_ms(double frame) const {
    return frame * frame_ms_ + line_origin_ms_ + drift_ * (frame - line_frame_);
}

void ServerReportTimeline::take(const Report& report) {
    const auto frame = static_cast<double>(report.read_frame);
    const double origin_ms = report.made_ms + report.sink_ms - frame * frame_ms_;
    if (!reported_) {
        reported_ = true;
        notice_blocks_left_ = k_notice_blocks;
        restart_with(frame, origin_ms);
        return;
    }
    const double off_ms = origin_ms - (line_ms(frame) - frame * frame_ms_);
    const int side = off_ms > k_late_ms ? 1 : (off_ms < -k_early_ms ? -1 : 0);
    const bool settling = settle_blocks_left_ > 0;
    if (side == 0 || (side < 0 && settling)) {
        off_run_ = 0;
        add_to_envelope(frame, origin_ms);
        fit_line();
        return;
    }
    if (side != off_side_ || off_run_ == 0) {
        off_side_ = side;
        off_run_ = 0;
        off_first_made_ms_ = report.made_ms;
        off_lowest_origin_ms_ = std::numeric_limits<double>::infinity();
    }
    ++off_run_;
    if (origin_ms < off_lowest_origin_ms_) {
        off_lowest_frame_ = frame;
        off_lowest_origin_ms_ = origin_ms;
    }
    const bool may_move = side < 0 || notice_blocks_left_ > 0;
    if (may_move && report.made_ms - off_first_made_ms_ >= k_run_ms) {
        ++restarts_;
        notice_blocks_left_ = k_notice_blocks;
        restart_with(off_lowest_frame_, off_lowest_origin_ms_);
        return;
    }
    if (side > 0) {
        // A late report lowers nothing, but once the earlier ones have left the envelope it holds the
        // line: a move without notice is followed after the envelope's span.
        add_to_envelope(frame, origin_ms);
        fit_line();
    }
}

void ServerReportTimeline::restart_with(double frame, double origin_ms) {
    for (Lowest& lowest : envelope_) {
        lowest = Lowest{};
    }
    newest_bucket_ = -1;
    off_run_ = 0;
    // The report a line starts with may have come late: for a while, earlier ones lower it at once.
    settle_blocks_left_ = k_notice_blocks;
    add_to_envelope(frame, origin_ms);
    line_frame_ = frame;
    line_origin_ms_ = origin_ms;
}

void ServerReportTimeline::add_to_envelope(double frame, double origin_ms) {
    const auto bucket = static_cast<std::int64_t>(frame) / bucket_frames_;
    if (bucket <= newest_bucket_ - k_buckets) {
        return; // older than the envelope reaches
    }
    Lowest& slot = envelope_.at(static_cast<std::size_t>(bucket % k_buckets));
    if (slot.bucket != bucket || origin_ms < slot.origin_ms) {
        slot = Lowest{bucket, frame, origin_ms};
    }
    newest_bucket_ = std::max(newest_bucket_, bucket);
}

void ServerReportTimeline::fit_line() {
    // The envelope's points, frames counted from its newest so the sums stay small.
    std::array<double, k_buckets> frames{};
    std::array<double, k_buckets> origins{};
    int count = 0;
    double newest_frame = -std::numeric_limits<double>::infinity();
    for (const Lowest& lowest : envelope_) {
        if (lowest.bucket >= 0 && lowest.bucket > newest_bucket_ - k_buckets) {
            newest_frame = std::max(newest_frame, lowest.frame);
        }
    }
    for (const Lowest& lowest : envelope_) {
        if (lowest.bucket >= 0 && lowest.bucket > newest_bucket_ - k_buckets) {
            frames.at(static_cast<std::size_t>(count)) = lowest.frame - newest_frame;
            origins.at(static_cast<std::size_t>(count)) = lowest.origin_ms;
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    const auto under = [&](double drift) {
        double lowest = std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            lowest = std::min(lowest, origins.at(static_cast<std::size_t>(i)) -
                                          drift * frames.at(static_cast<std::size_t>(i)));
        }
        return lowest;
    };
    const double k_recent_frames = k_recent_s * 1000.0 / frame_ms_;
    const double span_frames = -*std::min_element(frames.begin(), frames.begin() + count);
    double drift = drift_;
    if (span_frames * frame_ms_ >= k_fit_span_s * 1000.0) {
        // Twice: the reports touching the line under the envelope, and a straight line through them.
        for (int round = 0; round < 2; ++round) {
            const double base = under(drift);
            double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
            double newest_touching = -std::numeric_limits<double>::infinity();
            for (int i = 0; i < count; ++i) {
                const double x = frames.at(static_cast<std::size_t>(i));
                const double y = origins.at(static_cast<std::size_t>(i));
                if (y - drift * x - base < k_touching_ms) {
                    n += 1.0;
                    sx += x;
                    sy += y;
                    sxx += x * x;
                    sxy += x * y;
                    newest_touching = std::max(newest_touching, x);
                }
            }
            const double spread = n * sxx - sx * sx;
            // While the newest reports wander late, the rate fitted before holds: a fit through the older
            // reports alone would carry its error ever further.
            if (n < k_fit_least_points || spread <= 0.0 || newest_touching < -k_recent_frames) {
                break;
            }
            drift =
                std::clamp((n * sxy - sx * sy) / spread, -k_most_drift * frame_ms_, k_most_drift * frame_ms_);
        }
    }
    drift_ = drift;
    line_frame_ = newest_frame;
    line_origin_ms_ = under(drift);
}

} // namespace klangor
