#include "sound/audio_driver_paced.h"

#include "sound/pcm_writer_thread.h"
#include "sound/wav_file_writer.h"

#include "platform/realtime_priority.h"

#include <chrono>

namespace klangor {

namespace {

// Room between the send time and the block that plays it: the clock's reading lags the true time by up
// to 1 ms, and the GUI thread needs a moment to queue the command after reading the clock.
constexpr double k_send_margin_ms = 2.0;

static_assert(AudioDriverPaced::k_block_frames <= PcmWriterThread::k_block_frames);

} // namespace

AudioDriverPaced::AudioDriverPaced(int sample_rate, const Clock& clock, std::string wav_path)
    : sample_rate_(sample_rate), clock_(clock), wav_path_(std::move(wav_path)), block_(2 * k_block_frames) {}

AudioDriverPaced::AudioDriverPaced(int sample_rate, const Clock& clock, std::unique_ptr<PcmSink> sink,
                                   std::string description)
    : sample_rate_(sample_rate), clock_(clock), wav_path_(std::move(description)), sink_(std::move(sink)),
      block_(2 * k_block_frames) {}

AudioDriverPaced::~AudioDriverPaced() {
    stop();
}

bool AudioDriverPaced::open(AudioRenderer& renderer) {
    renderer_ = &renderer;
    if (!sink_ && !wav_path_.empty()) {
        auto file = std::make_unique<WavFileWriter>(wav_path_, sample_rate_);
        if (!file->is_open()) {
            return false;
        }
        sink_ = std::move(file);
    }
    if (sink_) {
        writer_ = std::make_unique<PcmWriterThread>(std::move(sink_));
    }
    return true;
}

void AudioDriverPaced::start() {
    if (renderer_ == nullptr || thread_.joinable()) {
        return;
    }
    sync_ = ClockSync::capture(clock_);
    // Release: the fields set above are visible to the render thread (the thread start orders them too).
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { render_loop(); });
}

void AudioDriverPaced::stop() {
    {
        // Under the lock, so the thread either sees the request before it sleeps or is woken by it: a
        // stand-in for the card ends at once, not after its next wake-up.
        const std::lock_guard lock(stop_mutex_);
        // Relaxed: only a request to end; join() gives the ordering for what follows.
        running_.store(false, std::memory_order_relaxed);
    }
    stop_signal_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (writer_) {
        writer_->finish();
    }
}

std::uint64_t AudioDriverPaced::lost_blocks() const {
    return writer_ ? writer_->lost_blocks() : 0;
}

std::uint64_t AudioDriverPaced::blocks_waiting_for_disk() const {
    return writer_ ? writer_->waiting_blocks() : 0;
}

double AudioDriverPaced::latency_ms() const {
    // A block is rendered when its first frame is due, so a command needs one block plus the margin.
    return k_block_frames * 1000.0 / sample_rate_ + k_send_margin_ms;
}

std::string AudioDriverPaced::description() const {
    return wav_path_.empty() ? "stumm" : wav_path_;
}

void AudioDriverPaced::render_loop() {
    using std::chrono::steady_clock;
    // Relaxed: a report only.
    realtime_.store(raise_to_realtime_priority(), std::memory_order_relaxed);
    const auto at = [this](double ms) {
        return sync_.steady_origin() + std::chrono::duration_cast<steady_clock::duration>(
                                           std::chrono::duration<double, std::milli>(ms));
    };
    double wake_ms = 0.0;
    while (running_.load(std::memory_order_relaxed)) {
        {
            std::unique_lock lock(stop_mutex_);
            stop_signal_.wait_until(lock, at(wake_ms),
                                    [this] { return !running_.load(std::memory_order_relaxed); });
        }
        if (!running_.load(std::memory_order_relaxed)) {
            break;
        }
        const double now_ms =
            std::chrono::duration<double, std::milli>(steady_clock::now() - sync_.steady_origin()).count();
        wake_ms = process_due_blocks(now_ms);
    }
}

double AudioDriverPaced::process_due_blocks(double now_ms) {
    const double block_ms = k_block_frames * 1000.0 / sample_rate_;
    const auto due_ms = [this, block_ms] { return static_cast<double>(block_index_) * block_ms; };
    process_next_block();
    // A late wake-up catches up one block per turn as before; only silence is rendered in a run.
    while (renderer_->resting() && due_ms() <= now_ms) {
        process_next_block();
    }
    return renderer_->resting() ? due_ms() + k_rest_wake_ms : due_ms();
}

void AudioDriverPaced::process_next_block() {
    // The block's place in time comes from its index, not from when this thread woke: a late wake-up
    // only finds more commands already queued, it never shifts the sound.
    const double due_ms = static_cast<double>(block_index_) * k_block_frames * 1000.0 / sample_rate_;
    renderer_->render_block(block_.data(), k_block_frames, BlockTime::after(sync_.clock_origin_ms(), due_ms));
    if (writer_) {
        writer_->process_block(block_.data(), k_block_frames);
    }
    ++block_index_;
}

} // namespace klangor
