#include "sound/audio_driver_sdl.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>

namespace klangor {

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
    // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program would not end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The callback thread runs with real-time priority where the system allows it (else as it can), so
    // a busy machine does not starve the card.
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetHint(SDL_HINT_THREAD_PRIORITY_POLICY, "SCHED_FIFO");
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
    latency_ms_ = CardStream::latency_ms(obtained.freq, obtained.samples, device_delay_ms_);
    return true;
}

void AudioDriverSdl::start() {
    if (device_ == 0) {
        return;
    }
    sync_ = ClockSync::capture(clock_);
    stream_.emplace(sample_rate_, device_delay_ms_, sync_.clock_origin_ms());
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
    stream_->process(*renderer_, sync_.elapsed_ms(std::chrono::steady_clock::now()), out, frames);
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    restarts_.store(stream_->timeline().restarts(), std::memory_order_relaxed);
    burst_lead_ms_.store(stream_->timeline().burst_lead_ms(), std::memory_order_relaxed);
}

AudioDriverSdl::Report AudioDriverSdl::report() const {
    return {callbacks_.load(std::memory_order_relaxed), restarts_.load(std::memory_order_relaxed),
            burst_lead_ms_.load(std::memory_order_relaxed)};
}

} // namespace klangor
