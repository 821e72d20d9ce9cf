#pragma once

#include "sound/audio_driver.h"
#include "sound/card_timeline.h"

#include <cstdint>

namespace klangor {

// What a sound card's callback does with the engine: places the block on the card's timeline and
// renders it for the moment it will be heard. Shared by the real card and the simulated one of the
// tests. Audio thread only.
class CardStream {
public:
    // `clock_origin_ms`: the program clock's reading at callback time 0.
    CardStream(int sample_rate, double device_delay_ms, std::uint32_t clock_origin_ms);

    // A callback `callback_ms` after the origin asks for `frames` frames of interleaved stereo.
    void process(AudioRenderer& renderer, double callback_ms, float* out, int frames);

    const CardTimeline& timeline() const { return timeline_; }

    // The constant time from a command's stamp to hearing it on a card that calls back for blocks of
    // `block_frames` after `device_delay_ms`: the delay, the block being rendered, the bursts a sound
    // server may ask for at once, and a margin for the moment of sending.
    static double latency_ms(int sample_rate, int block_frames, double device_delay_ms);

private:
    CardTimeline timeline_;
    const std::uint32_t clock_origin_ms_;
};

} // namespace klangor
