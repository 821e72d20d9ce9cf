#pragma once

#include "sound/audio_driver.h"
#include "sound/clock_sync.h"
#include "sound/cycle_timeline.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct pw_stream;

namespace klangor {

class Clock;

// The sound card through a PipeWire server's own stream. PipeWire calls us once per graph cycle on its
// real-time thread and says, with each cycle, when the block we write then is heard; the timeline is
// built from those reports and follows a missed cycle at once. The stream asks for short cycles; after a
// missed cycle it asks for cycles twice as long, between patterns. One thread at a time opens, starts and
// stops it (lost(): any thread); renders on PipeWire's thread.
class AudioDriverPipewire final : public AudioDriver {
public:
    // Cycle asked for at the start: 256 frames at 48 kHz is 5.3 ms.
    static constexpr int k_start_cycle_frames = 256;
    // The longest cycle asked for after missed cycles; PipeWire's own limit is 2048 frames by default.
    static constexpr int k_longest_cycle_frames = 2048;
    // A server that runs no cycle for us this long while the output plays counts as lost.
    static constexpr std::chrono::milliseconds k_unanswered_after{800};

    AudioDriverPipewire(int sample_rate, const Clock& clock);
    ~AudioDriverPipewire() override;
    AudioDriverPipewire(const AudioDriverPipewire&) = delete;
    AudioDriverPipewire& operator=(const AudioDriverPipewire&) = delete;

    // True when a PipeWire server answers.
    static bool server_reachable();

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override { return latency_ms_; }
    std::string description() const override { return "Soundkarte"; }
    std::string server_name() const override { return "PipeWire"; }
    bool grow_after_starving() override;
    // The stream failed or was disconnected, or no cycle has come for k_unanswered_after while it plays.
    bool lost() const override;

    // How the output has run so far, for reports. Any thread.
    struct Report {
        long long cycles = 0;
        int restarts = 0;      // the sound moved and the timeline started afresh
        int missed_cycles = 0; // the server ran a cycle without our block
        int underflows = 0;    // the server had no buffer for us to fill
        int cycle_frames = 0;  // the frames of the last cycle
        bool realtime = false; // PipeWire's thread for us runs at real-time priority
    };
    Report report() const;

private:
    struct Connection;
    static void on_process(void* driver);

    void process_cycle();
    double required_latency_ms() const;

    const int sample_rate_;
    const Clock& clock_;
    AudioRenderer* renderer_ = nullptr;      // Read-only while the stream runs.
    std::unique_ptr<Connection> connection_; // GUI thread; its callbacks run on PipeWire's thread.
    pw_stream* stream_ = nullptr;            // Read-only while the stream runs: the stream of connection_.
    ClockSync sync_;                         // Read-only once open.
    std::optional<CycleTimeline> timeline_;  // PipeWire's thread while the stream runs.
    double latency_ms_ = 0.0;                // GUI thread; read by the engine between patterns.
    int cycle_frames_asked_ = k_start_cycle_frames; // GUI thread.
    int starved_seen_ = 0;               // GUI thread: missed cycles and underflows at the last growth.
    std::atomic<bool> rendering_{false}; // Atomic: GUI thread lets PipeWire's thread call the renderer.
    // Atomic: PipeWire's thread writes, any thread reads (relaxed: figures for reports and sizing).
    std::atomic<long long> cycles_{0};
    std::atomic<int> restarts_{0};
    std::atomic<int> missed_cycles_{0};
    std::atomic<int> underflows_{0};
    std::atomic<int> cycle_frames_{0};
    std::atomic<double> longest_lead_ms_{0.0}; // the most a block was written ahead of being heard
    std::atomic<bool> realtime_{false};
    std::atomic<std::int64_t> last_cycle_ns_{0}; // Atomic: PipeWire's thread and start() stamp it.
    std::atomic<bool> failed_{false};            // Atomic: PipeWire's loop thread sets it on a failure.
    bool priority_raised_ = false;               // PipeWire's thread only.
};

} // namespace klangor
