#pragma once

#include "sound/audio_driver.h"
#include "sound/clock_sync.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace klangor {

class Clock;
class PcmSink;
class PcmWriterThread;

// Output paced by the real clock like a sound card, either into nothing (silent) or into a WAV file
// that shows what a listener would have heard and when. GUI thread only; renders on its own thread, and
// hands the blocks for the file to a writer thread, so a slow disk never holds the rendering up.
class AudioDriverPaced final : public AudioDriver {
public:
    // Frames per block: 256 at 48 kHz is 5.3 ms.
    static constexpr int k_block_frames = 256;
    // While the sound rests, the thread wakes this long after a block is due and renders every block due
    // by then in one go, instead of waking for each: the blocks are silence, and a command that arrives
    // meanwhile is still placed before its block is rendered, since rendering only comes later, never
    // earlier.
    static constexpr double k_rest_wake_ms = 40.0;

    // An empty `wav_path` gives silent output.
    AudioDriverPaced(int sample_rate, const Clock& clock, std::string wav_path);
    // Output into `sink` (tests: a disk that stalls), named `description`.
    AudioDriverPaced(int sample_rate, const Clock& clock, std::unique_ptr<PcmSink> sink,
                     std::string description);
    ~AudioDriverPaced() override;

    bool open(AudioRenderer& renderer) override;
    void start() override;
    void stop() override;
    double latency_ms() const override;
    std::string description() const override;
    // Clock time (ms) at which the first frame of the output is heard. Valid after start.
    std::uint32_t first_frame_ms() const { return sync_.clock_origin_ms(); }

    // Renders the next block for the moment it is heard and writes it to the file. The driver's thread
    // calls it when the block is due; a test may call it instead of start(). Never both.
    void process_next_block();
    // Renders every block due by `now_ms` (ms after the first frame's due time), at least one; more than
    // one only while the sound rests. Returns when the thread next wakes, on the same scale. The driver's
    // thread calls it at each wake; a test may call it instead of start(). Never both.
    double process_due_blocks(double now_ms);
    // Whether the driver's thread runs with real-time priority. Valid once a block was rendered.
    bool realtime() const { return realtime_.load(std::memory_order_relaxed); }
    // Blocks the file lost because its writer fell more than the ring behind (written as silence). Any
    // thread.
    std::uint64_t lost_blocks() const;
    // Blocks rendered for the file that its writer has not yet written. Any thread.
    std::uint64_t blocks_waiting_for_disk() const;

private:
    void render_loop();

    const int sample_rate_;
    const Clock& clock_;
    const std::string wav_path_;
    AudioRenderer* renderer_ = nullptr;       // Read-only while the thread runs.
    std::unique_ptr<PcmSink> sink_;           // GUI thread, until open hands it to the writer.
    std::unique_ptr<PcmWriterThread> writer_; // Made by open; process_block on the render thread.
    std::vector<float> block_;                // Render thread while it runs.
    ClockSync sync_;                          // Read-only while the thread runs.
    std::atomic<bool> running_{false};        // Atomic: GUI thread asks the render thread to end.
    std::mutex stop_mutex_;                   // With stop_signal_: wakes the sleeping thread to end.
    std::condition_variable stop_signal_;
    std::atomic<bool> realtime_{false}; // Atomic: set by the render thread, read for reports.
    std::int64_t block_index_ = 0;      // Render thread while it runs.
    std::thread thread_;
};

} // namespace klangor
