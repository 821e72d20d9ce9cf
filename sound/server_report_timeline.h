#pragma once

#include "sound/card_timeline.h"

#include <cstdint>
#include <optional>

namespace klangor {

// When each block written to a sound server is heard, from the server's timing reports: a report says
// which frame of our stream the card was playing when it was made and how long that frame takes to reach
// the loudspeaker. The reports wander under load while the sound runs on evenly, so a smooth timeline
// follows them. After the server's buffer ran dry the sound goes on later (or, from a short buffer, drops
// a little), and the first report made after that moves the timeline at once, whichever way the sound
// moved. Render thread only.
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

    // Before a block of `frames` is rendered at `now_ms`, with the count of the server's underflows so
    // far: when the block's first frame is heard, ms on the steady scale.
    double next_block(int frames, int underflows, double now_ms);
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
    std::optional<double> dry_at_ms_; // when the last underflow was noticed, until a report made after it
};

} // namespace klangor
