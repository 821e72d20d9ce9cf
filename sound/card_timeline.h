#pragma once

namespace klangor {

// Turns the moments at which a sound card asks for blocks into a smooth timeline of when each block is
// heard: a straight line of callback time against the card's frame count, fitted by least squares with
// the older callbacks weighing less and less. The card's own sample clock is steady, so the line averages
// the scheduling jitter of thousands of callbacks away, while a drifting card clock is still followed.
// A sound server that asks for several blocks in one burst gives no timing news with the burst's later
// blocks (they only come early), so only the first callback of a burst enters the fit. Audio thread only.
class CardTimeline {
public:
    // How the timeline learns that the sound skipped, so that everything after it is heard later.
    enum class Skips {
        // The card's own callbacks: one that comes far too late means the device's buffer ran dry.
        by_late_callbacks,
        // A sound server's reports, which may wander by tens of ms for seconds while the sound itself runs
        // on evenly: a report that far off restarts the timeline only at the start and after the server's
        // notice that the buffer ran dry (`expect_skip`).
        on_notice,
    };

    // `device_delay_ms`: time from a callback to the moment its block reaches the loudspeaker.
    // `skip_after_ms`: how late a callback must come for the card to have skipped; by default the device's
    // whole buffer (a callback can be late by that much before the sound has a gap), at least 20 ms.
    CardTimeline(int sample_rate, double device_delay_ms, double skip_after_ms = 0.0,
                 Skips skips = Skips::by_late_callbacks);

    // The sound has just skipped (the server's notice): the next far-off callback starts the timeline
    // afresh.
    void expect_skip();
    // The sound has moved for certain (a server that says it skipped a cycle): the next block starts the
    // timeline afresh, however small the move.
    void restart_at_next_block() { restart_pending_ = true; }

    // For a callback at `callback_ms` (ms on a steady scale) asking for `frames` frames: when the first of
    // them is heard, on the same scale.
    double process_block(double callback_ms, int frames);

    // The most a block was asked for ahead of its place on the timeline (ms): how far bursts run ahead.
    double burst_lead_ms() const { return burst_lead_ms_; }
    // How often the timeline started afresh after the card skipped.
    int restarts() const { return restarts_; }

    // Bursts this many blocks long are covered by the latency a card output reports.
    static constexpr int k_burst_allowance_blocks = 8;

private:
    void restart(double callback_ms);
    // Fits the line anew with a callback that is not inside a burst.
    void update(double callback_ms);

    const double nominal_frame_ms_;
    const double device_delay_ms_;
    const double late_skip_ms_; // a callback this late means the device's buffer ran dry
    const Skips skips_;
    int skip_expected_blocks_;   // blocks left in which a late callback is taken for a skip
    double frame_ms_;            // the card's frame duration as measured on the steady scale
    double next_block_ms_ = 0.0; // where the next block begins, on the callbacks' scale
    double previous_callback_ms_ = 0.0;
    double last_update_ms_ = 0.0; // callback time of the last update
    long long frames_since_update_ = 0;
    // Weighted sums of the fit, with frames and ms counted from the last update so they stay small.
    double sum_weight_ = 0.0;
    double sum_frames_ = 0.0;
    double sum_ms_ = 0.0;
    double sum_frames_squared_ = 0.0;
    double sum_frames_ms_ = 0.0;
    double burst_lead_ms_ = 0.0;
    int left_out_in_a_row_ = 0;
    int restarts_ = -1; // the first start is no restart
    bool restart_pending_ = false;
};

} // namespace klangor
