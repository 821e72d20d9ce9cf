#include "sound/audio_driver_pulse.h"

#include "platform/realtime_priority.h"

#include <pulse/simple.h>

#include <chrono>

namespace klangor {

namespace {

constexpr int k_channels = 2;

pa_sample_spec sample_spec(int sample_rate) {
    return pa_sample_spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sample_rate), k_channels};
}

std::uint32_t bytes_for_ms(int sample_rate, int ms) {
    return static_cast<std::uint32_t>(sample_rate * ms / 1000 * k_channels * sizeof(float));
}

pa_simple* connect(int sample_rate) {
    const pa_sample_spec spec = sample_spec(sample_rate);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytes_for_ms(sample_rate, AudioDriverPulse::k_server_buffer_ms);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(AudioDriverPulse::k_block_frames * k_channels * sizeof(float));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    return pa_simple_new(nullptr, "KLANGOR", PA_STREAM_PLAYBACK, nullptr, "Übung", &spec, nullptr, &buffer,
                         &error);
}

} // namespace

struct AudioDriverPulse::Connection {
    explicit Connection(pa_simple* opened) : stream(opened) {}
    ~Connection() {
        if (stream != nullptr) {
            int error = 0;
            pa_simple_drain(stream, &error); // the last blocks are heard, not cut off
            pa_simple_free(stream);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    pa_simple* stream;
};

AudioDriverPulse::AudioDriverPulse(int sample_rate, const Clock& clock)
    : sample_rate_(sample_rate), clock_(clock),
      block_(static_cast<std::size_t>(k_block_frames) * k_channels) {}

AudioDriverPulse::~AudioDriverPulse() {
    stop();
}

bool AudioDriverPulse::server_reachable(int sample_rate) {
    const Connection probe(connect(sample_rate));
    return probe.stream != nullptr;
}

bool AudioDriverPulse::open(AudioRenderer& renderer) {
    stop();
    renderer_ = &renderer;
    pa_simple* stream = connect(sample_rate_);
    if (stream == nullptr) {
        return false;
    }
    connection_ = std::make_unique<Connection>(stream);
    return true;
}

void AudioDriverPulse::start() {
    if (!connection_ || thread_.joinable()) {
        return;
    }
    sync_ = ClockSync::capture(clock_);
    // The server reports when the sound is heard, not when it wanted it: a report that moves by more than
    // a few milliseconds means the stream really moved (it started after its prebuffer, or ran dry).
    constexpr double k_moved_ms = 20.0;
    timeline_.emplace(sample_rate_, k_server_buffer_ms, k_moved_ms);
    // Release: the fields set above are visible to the render thread (the thread start orders them too).
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { render_loop(); });
}

void AudioDriverPulse::stop() {
    // Relaxed: only a request to end; join() gives the ordering for what follows.
    running_.store(false, std::memory_order_relaxed);
    if (thread_.joinable()) {
        thread_.join();
    }
    connection_.reset();
}

double AudioDriverPulse::latency_ms() const {
    // A block is written as soon as the server has room, so it is heard a server buffer later; a command
    // needs that, the block being rendered, and a margin for the moment of sending and for the server
    // taking a little more than its target now and then (2 ms let commands sent at their time arrive late).
    constexpr double k_send_margin_ms = 10.0;
    return k_server_buffer_ms + 2.0 * k_block_frames * 1000.0 / sample_rate_ + k_send_margin_ms;
}

AudioDriverPulse::Report AudioDriverPulse::report() const {
    return {blocks_.load(std::memory_order_relaxed), restarts_.load(std::memory_order_relaxed)};
}

void AudioDriverPulse::render_loop() {
    raise_to_realtime_priority();
    const auto now_ms = [this] { return sync_.elapsed_ms(std::chrono::steady_clock::now()); };
    // Until the server has told its delay, the first block is taken to be heard one buffer from now.
    double next_heard_ms = now_ms() + k_server_buffer_ms;
    while (running_.load(std::memory_order_relaxed)) {
        // The timeline smooths the server's reports, which come with the jitter of this thread's wake-ups.
        const double heard_ms = timeline_->process_block(next_heard_ms - k_server_buffer_ms, k_block_frames);
        renderer_->render_block(block_.data(), k_block_frames,
                                BlockTime::after(sync_.clock_origin_ms(), heard_ms));
        int error = 0;
        if (pa_simple_write(connection_->stream, block_.data(), block_.size() * sizeof(float), &error) < 0) {
            break; // the server went away: the output falls silent, the program goes on
        }
        const pa_usec_t until_heard_us = pa_simple_get_latency(connection_->stream, &error);
        // Everything written so far is heard after `until_heard_us`: the next block starts there.
        next_heard_ms = now_ms() + static_cast<double>(until_heard_us) / 1000.0;
        blocks_.fetch_add(1, std::memory_order_relaxed);
        restarts_.store(timeline_->restarts(), std::memory_order_relaxed);
    }
}

} // namespace klangor
