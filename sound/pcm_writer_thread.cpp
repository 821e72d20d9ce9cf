#include "sound/pcm_writer_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace klangor {

namespace {

// The writer looks at the ring this often: many blocks at a time keep the disk's calls and the thread's
// wake-ups few (each costs more than writing its blocks), and the ring holds 27 times as much.
constexpr std::chrono::milliseconds k_writer_period(200);

std::int16_t to_pcm16(float sample) {
    const float clipped = std::clamp(sample, -1.0F, 1.0F);
    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0F));
}

} // namespace

PcmWriterThread::PcmWriterThread(std::unique_ptr<PcmSink> sink)
    : sink_(std::move(sink)), ring_(std::make_unique<SpscQueue<Block, k_ring_blocks>>()) {
    thread_ = std::thread([this] { write_loop(); });
}

PcmWriterThread::~PcmWriterThread() {
    finish();
}

bool PcmWriterThread::process_block(const float* interleaved, int frames) {
    frames = std::clamp(frames, 0, k_block_frames);
    std::transform(interleaved, interleaved + 2 * frames, staged_.samples.begin(), to_pcm16);
    staged_.frames = frames;
    staged_.silent_before = lost_frames_pending_;
    if (!ring_->push(staged_)) {
        lost_frames_pending_ += frames;
        lost_blocks_.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
        return false;
    }
    lost_frames_pending_ = 0;
    // Relaxed: counts for reports; the ring orders the blocks themselves.
    const std::uint64_t queued = queued_.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t waiting = queued - written_.load(std::memory_order_relaxed);
    if (waiting > most_waiting_.load(std::memory_order_relaxed)) {
        most_waiting_.store(waiting, std::memory_order_relaxed);
    }
    return true;
}

void PcmWriterThread::finish() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_one();
    thread_.join();
    // The audio thread has stopped by now, so its count of lost frames can be read here.
    write_silence(lost_frames_pending_);
    lost_frames_pending_ = 0;
    sink_->close();
}

void PcmWriterThread::write_loop() {
    for (;;) {
        write_waiting_blocks();
        std::unique_lock lock(stop_mutex_);
        if (stop_signal_.wait_for(lock, k_writer_period, [this] { return stopping_; })) {
            break;
        }
    }
    // The audio thread has stopped before finish() is called: what is in the ring now is all there is.
    write_waiting_blocks();
}

void PcmWriterThread::write_waiting_blocks() {
    while (const auto block = ring_->pop()) {
        write_silence(block->silent_before);
        sink_->write_pcm(block->samples.data(), block->frames);
        written_.fetch_add(1, std::memory_order_relaxed); // relaxed: a statistic only
    }
}

void PcmWriterThread::write_silence(std::int32_t frames) {
    static constexpr std::array<std::int16_t, 2 * k_block_frames> k_silence{};
    while (frames > 0) {
        const std::int32_t chunk = std::min(frames, k_block_frames);
        sink_->write_pcm(k_silence.data(), chunk);
        frames -= chunk;
    }
}

} // namespace klangor
