#pragma once

#include "sound/pcm_sink.h"
#include "sound/spsc_queue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace klangor {

// Keeps the disk away from the audio thread: the file output hands each block to a ring that holds
// several seconds, and a thread of its own passes them on to the sink. A disk that stalls for less than
// the ring holds loses nothing; a longer stall loses blocks, which the file gets as silence once the disk
// is back, so everything after stays at its time. process_block: audio thread only, never waits; the
// rest: GUI thread only.
class PcmWriterThread {
public:
    // Frames per block, the most process_block takes at once.
    static constexpr int k_block_frames = 256;
    // Blocks the ring holds: 5.4 s at 48 kHz.
    static constexpr std::size_t k_ring_blocks = 1024;

    // Starts the writer thread, which owns `sink` (not null) from now on.
    explicit PcmWriterThread(std::unique_ptr<PcmSink> sink);
    ~PcmWriterThread();
    PcmWriterThread(const PcmWriterThread&) = delete;
    PcmWriterThread& operator=(const PcmWriterThread&) = delete;

    // Queues `frames` (at most k_block_frames) of interleaved stereo float, clipped to 16 bits. False when
    // the ring is full: the block is lost and counted. Audio thread only.
    bool process_block(const float* interleaved, int frames);
    // Passes on everything queued, closes the sink and ends the thread. Safe to call twice.
    void finish();

    // Blocks lost to a full ring. Any thread.
    std::uint64_t lost_blocks() const { return lost_blocks_.load(std::memory_order_relaxed); }
    // Blocks in the ring now. Any thread.
    std::uint64_t waiting_blocks() const {
        return queued_.load(std::memory_order_relaxed) - written_.load(std::memory_order_relaxed);
    }
    // The most blocks that ever waited in the ring at once. Any thread.
    std::uint64_t most_waiting_blocks() const { return most_waiting_.load(std::memory_order_relaxed); }

private:
    struct Block {
        std::array<std::int16_t, 2 * k_block_frames> samples;
        std::int32_t frames;
        std::int32_t silent_before; // frames lost just before this block, written as silence
    };

    void write_loop();
    void write_waiting_blocks();
    void write_silence(std::int32_t frames);

    std::unique_ptr<PcmSink> sink_; // Writer thread while it runs, then GUI thread.
    std::unique_ptr<SpscQueue<Block, k_ring_blocks>> ring_;
    Block staged_{};                             // Audio thread only.
    std::int32_t lost_frames_pending_ = 0;       // Audio thread only; GUI thread in finish().
    std::atomic<std::uint64_t> queued_{0};       // Atomic: audio thread counts pushed blocks.
    std::atomic<std::uint64_t> written_{0};      // Atomic: writer thread counts blocks passed on.
    std::atomic<std::uint64_t> lost_blocks_{0};  // Atomic: audio thread counts, anyone reads.
    std::atomic<std::uint64_t> most_waiting_{0}; // Atomic: audio thread records, anyone reads.
    std::mutex stop_mutex_;                      // GUI and writer thread only, never the audio thread.
    std::condition_variable stop_signal_;
    bool stopping_ = false; // guarded by stop_mutex_
    std::thread thread_;
};

} // namespace klangor
