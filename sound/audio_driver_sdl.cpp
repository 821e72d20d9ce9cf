#include "sound/audio_driver_sdl.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <cmath>

namespace klangor {

namespace {

// Room between the send time and the callback that renders the command's block: the clock's reading
// lags by up to 1 ms, queuing takes a moment, and callbacks come a little early or late.
constexpr double k_send_margin_ms = 2.0;
// How much of the difference between a callback's measured and predicted time goes into the timeline:
// small, so the scheduler's jitter does not move the sound, yet enough to follow a drifting card clock.
constexpr double k_timeline_correction = 0.01;
// Beyond this the card has skipped (an underrun, a suspended stream): start the timeline afresh.
constexpr double k_timeline_jump_ms = 20.0;

} // namespace

AudioDriverSdl::AudioDriverSdl(int sample_rate, const Clock& clock)
    : sample_rate_(sample_rate), clock_(clock) {}

AudioDriverSdl::~AudioDriverSdl() {
    stop();
}

bool AudioDriverSdl::open(AudioRenderer& renderer) {
    stop();
    renderer_ = &renderer;
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KLANGOR");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    subsystem_started_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = sample_rate_;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = k_block_frames;
    wanted.callback = &AudioDriverSdl::process_callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the card's own format, and our blocks keep their size.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        stop();
        return false;
    }
    // SDL does not report the card's delay; its back-ends keep about two blocks queued ahead of the
    // callback, so a block rendered now is heard two block times later.
    device_delay_ms_ = 2.0 * obtained.samples * 1000.0 / obtained.freq;
    latency_ms_ = device_delay_ms_ + k_send_margin_ms;
    return true;
}

void AudioDriverSdl::start() {
    if (device_ == 0) {
        return;
    }
    sync_ = ClockSync::capture(clock_);
    timeline_started_ = false;
    SDL_PauseAudioDevice(device_, 0);
}

void AudioDriverSdl::stop() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for a running callback to finish
        device_ = 0;
    }
    if (subsystem_started_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_started_ = false;
    }
}

void AudioDriverSdl::process_callback(void* user_data, std::uint8_t* stream, int bytes) {
    auto* driver = static_cast<AudioDriverSdl*>(user_data);
    driver->render_callback(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

void AudioDriverSdl::render_callback(float* out, int frames) {
    const double measured_ms = sync_.elapsed_ms(std::chrono::steady_clock::now()) + device_delay_ms_;
    const double error_ms = measured_ms - next_block_heard_ms_;
    if (!timeline_started_ || std::abs(error_ms) > k_timeline_jump_ms) {
        next_block_heard_ms_ = measured_ms;
        timeline_started_ = true;
    } else {
        next_block_heard_ms_ += k_timeline_correction * error_ms;
    }
    renderer_->render_block(out, frames, BlockTime::after(sync_.clock_origin_ms(), next_block_heard_ms_));
    next_block_heard_ms_ += frames * 1000.0 / sample_rate_;
}

} // namespace klangor
