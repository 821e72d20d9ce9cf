#pragma once

#include "sound/card_timeline.h"

#include <cstdint>
#include <optional>

namespace klangor {

// When each block written to a sound server is heard, from the server's timing reports: a report says
// which frame of our stream the card was playing when it was made and how long that frame takes to reach
// the loudspeaker. The reports wander under load while the sound runs on evenly, so a smooth timeline
// follows them from the first report on. The stream keeps no prebuffer: after the server's buffer ran
// dry it plays on, the gap costs sound but nothing after it moves, so the timeline keeps its line and a
// report that wanders off after the gap moves nothing; should a server hold the sound back all the same,
// a report that much later moves the timeline at once. Render thread only.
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
    int restarts() const { return timeline_.restarts(); }

private:
    const double frame_ms_;
    CardTimeline timeline_;
    double next_heard_ms_;
    std::int64_t frames_written_ = 0;
    int underflows_seen_ = 0;
    bool reported_ = false; // a report has come: the timeline follows the reports
};

} // namespace klangor
