#pragma once

#include "sound/audio_driver.h"
#include "sound/card_timeline.h"
#include "sound/clock_sync.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace klangor {

class Clock;

// The sound card through a PulseAudio (or PipeWire) sound server, which tells after every block how
// long until the sound written so far is heard: the timeline follows the card's own clock instead of
// guessing it from callback times. GUI thread only; renders on its own thread.
class AudioDriverPulse final : public AudioDriver {
public:
    // Frames per block: 256 at 48 kHz is 5.3 ms.
    static constexpr int k_block_frames = 256;
    // Sound the server keeps buffered for us, ms. On a shared two-core machine 40 and 100 ms still ran
    // dry every few seconds, each time a gap that shifts the melody; 250 ms did not (bench_playback_timing
    // --card). Tones are sent ahead of time and judged by when they are heard, so only the SOUND TEST
    // notices the delay.
    static constexpr int k_server_buffer_ms = 250;

    AudioDriverPulse(int sample_rate, const Clock& clock);
    ~AudioDriverPulse() override;

    // True when a sound server answers.
    static bool server_reachable(int sample_rate);

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override;
    std::string description() const override { return "Soundkarte"; }

    // How the output has run so far, for reports. Any thread.
    struct Report {
        long long blocks = 0;
        int restarts = 0; // the server's buffer ran dry and the timeline started afresh
    };
    Report report() const;

private:
    struct Connection;
    void render_loop();

    const int sample_rate_;
    const Clock& clock_;
    AudioRenderer* renderer_ = nullptr;      // Read-only while the thread runs.
    std::unique_ptr<Connection> connection_; // Render thread while it runs, GUI thread otherwise.
    ClockSync sync_;                         // Read-only while the thread runs.
    std::optional<CardTimeline> timeline_;   // Render thread while it runs.
    std::vector<float> block_;               // Render thread while it runs.
    std::atomic<bool> running_{false};       // Atomic: GUI thread asks the render thread to end.
    std::atomic<long long> blocks_{0};       // Atomic: render thread counts, read for reports.
    std::atomic<int> restarts_{0};           // Atomic: render thread writes, read for reports.
    std::thread thread_;
};

} // namespace klangor
