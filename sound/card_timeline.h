#pragma once

namespace klangor {

// Turns the moments at which a sound card asks for blocks into a smooth timeline of when each block is
// heard, so scheduling jitter of the callbacks does not move the sound while a drifting card clock is
// still followed. Audio thread only.
class CardTimeline {
public:
    // `device_delay_ms`: time from a callback to the moment its block reaches the loudspeaker.
    CardTimeline(int sample_rate, double device_delay_ms);

    // For a callback at `callback_ms` (ms on a steady scale) asking for `frames` frames: when the first of
    // them is heard, on the same scale.
    double process_block(double callback_ms, int frames);

private:
    const double frame_ms_;
    const double device_delay_ms_;
    double next_block_heard_ms_ = 0.0;
    long long blocks_since_start_ = 0; // 0: no timeline yet
};

} // namespace klangor
