#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace klangor {

// When each block written to a sound server is heard, from the server's timing reports: a report says
// which frame of our stream the card was playing when it was made and how long that frame takes to reach
// the loudspeaker. The server reads the frame and the delay first and stamps the report afterwards, so a
// busy server makes a report later than its contents but never earlier: each report puts the sound at
// the time it is heard or later. The timeline is therefore the lower envelope of the reports of the last
// seconds, a line on the card's clock (whose rate is fitted from the reports that touch the envelope),
// and reports that wander late move nothing. The stream keeps no prebuffer: after the server's buffer
// ran dry it plays on, the gap costs sound but nothing after it moves. Should a server move the sound
// all the same, a run of reports far off the line moves it: later ones just after the start or the
// server's notice that the buffer ran dry, earlier ones at any time. Render thread only.
class ServerReportTimeline {
public:
    struct Report {
        double made_ms = 0.0;        // when the server made it, ms on the driver's steady scale
        std::int64_t read_frame = 0; // the frame of our stream the card was playing then
        double sink_ms = 0.0;        // how long that frame took from then to the loudspeaker
    };

    // Until the server has reported, the first block is taken to be heard at `first_heard_ms` and the
    // blocks to follow each other.
    ServerReportTimeline(int sample_rate, double first_heard_ms);

    // Before a block of `frames` is rendered, with the count of the server's underflows so far: when the
    // block's first frame is heard, ms on the steady scale.
    double next_block(int frames, int underflows);
    // After that block was written: the server's last report; none while the stream does not play yet.
    void block_written(int frames, const std::optional<Report>& report);

    // How often the timeline started afresh after the sound moved.
    int restarts() const { return restarts_; }
    // True once the server has reported: the timeline follows its reports, not a guess.
    bool reported() const { return reported_; }
    // When the frame `frames_back` before the next one to be written is heard (0: the next one), ms on the
    // steady scale.
    double written_frame_ms(std::int64_t frames_back) const;
    // The last `frames` written are to be written again: the stream's write position went back by them.
    void take_back(std::int64_t frames);

private:
    // The lowest report of a quarter second of frames: its frame, and when frame 0 would be heard by it
    // at the nominal rate (its "origin").
    struct Lowest {
        std::int64_t bucket = -1; // frame / bucket size; -1: empty
        double frame = 0.0;
        double origin_ms = 0.0;
    };
    static constexpr int k_buckets = 48; // twelve seconds of reports

    void take(const Report& report);
    // Empties the envelope and starts it with one report.
    void restart_with(double frame, double origin_ms);
    void add_to_envelope(double frame, double origin_ms);
    // Fits the card's rate and the line under the envelope.
    void fit_line();
    // When `frame` is heard by the line.
    double line_ms(double frame) const;

    const double frame_ms_;
    const std::int64_t bucket_frames_;
    double next_heard_ms_; // until the first report
    std::int64_t frames_written_ = 0;
    int underflows_seen_ = 0;
    int notice_blocks_left_;            // blocks in which a run of late reports means the sound moved
    bool reported_ = false;             // a report has come: the timeline follows the reports
    std::int64_t last_read_frame_ = -1; // the last report taken: a report is passed on with every block
    double last_sink_ms_ = 0.0;
    int settle_blocks_left_ = 0; // after the start or a move: earlier reports lower the line at once

    std::array<Lowest, k_buckets> envelope_{};
    std::int64_t newest_bucket_ = -1;
    // The line: frame f is heard at f * frame_ms_ + line_origin_ms_ + drift_ * (f - line_frame_).
    double line_frame_ = 0.0;
    double line_origin_ms_ = 0.0;
    double drift_ = 0.0; // ms of origin per frame: the card's clock against the nominal rate

    // A run of consecutive reports off the line to the same side, and the lowest of them.
    int off_run_ = 0;
    int off_side_ = 0;
    double off_first_made_ms_ = 0.0;
    double off_lowest_frame_ = 0.0;
    double off_lowest_origin_ms_ = 0.0;
    int restarts_ = 0;
};

} // namespace klangor
