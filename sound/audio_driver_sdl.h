#pragma once

#include "sound/audio_driver.h"
#include "sound/card_stream.h"
#include "sound/clock_sync.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace klangor {

class Clock;

// The sound card through SDL's audio callback. open/start/stop: GUI thread only; the callback runs on
// SDL's audio thread.
class AudioDriverSdl final : public AudioDriver {
public:
    // Frames per callback that we ask for: 256 at 48 kHz is 5.3 ms.
    static constexpr int k_block_frames = 256;

    AudioDriverSdl(int sample_rate, const Clock& clock);
    ~AudioDriverSdl() override;

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override { return latency_ms_; }
    std::string description() const override { return "Soundkarte"; }
    std::string server_name() const override { return "SDL"; }

    // How the card has called back so far, for reports. Any thread.
    struct Report {
        long long callbacks = 0;
        int restarts = 0;         // the timeline started afresh after the card skipped
        double burst_lead_ms = 0; // the most a block was asked for ahead of the timeline
    };
    Report report() const;

private:
    static void process_callback(void* user_data, std::uint8_t* stream, int bytes);
    void render_callback(float* out, int frames);

    const int sample_rate_;
    const Clock& clock_;
    AudioRenderer* renderer_ = nullptr; // Read-only while the device runs.
    std::uint32_t device_ = 0;          // SDL device id; 0 when closed.
    bool subsystem_started_ = false;
    double device_delay_ms_ = 0.0; // Read-only while the device runs: callback to loudspeaker.
    double latency_ms_ = 0.0;      // Read-only while the device runs.
    ClockSync sync_;               // Read-only while the device runs.

    std::optional<CardStream> stream_; // Audio thread only while the device runs.
    // Atomic: written by the audio thread after each callback, read for reports (relaxed: statistics).
    std::atomic<long long> callbacks_{0};
    std::atomic<int> restarts_{0};
    std::atomic<double> burst_lead_ms_{0.0};
};

} // namespace klangor
