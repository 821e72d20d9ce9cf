#include "sound/card_stream.h"

namespace klangor {

namespace {

// Room between a command's stamp and the callback that renders it: the clock's reading lags by up to
// 1 ms, queuing takes a moment, and callbacks come a little early or late.
constexpr double k_send_margin_ms = 2.0;

} // namespace

CardStream::CardStream(int sample_rate, double device_delay_ms, std::uint32_t clock_origin_ms)
    : timeline_(sample_rate, device_delay_ms), clock_origin_ms_(clock_origin_ms) {}

void CardStream::process(AudioRenderer& renderer, double callback_ms, float* out, int frames) {
    const double heard_ms = timeline_.process_block(callback_ms, frames);
    renderer.render_block(out, frames, BlockTime::after(clock_origin_ms_, heard_ms));
}

double CardStream::latency_ms(int sample_rate, int block_frames, double device_delay_ms) {
    const double block_ms = block_frames * 1000.0 / sample_rate;
    return device_delay_ms + block_ms * (1 + CardTimeline::k_burst_allowance_blocks) + k_send_margin_ms;
}

} // namespace klangor
