#include "sound/audio_driver_pulse.h"

#include "platform/realtime_priority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace klangor {

namespace {

constexpr int k_channels = 2;
constexpr auto k_frame_bytes = static_cast<std::int64_t>(k_channels * sizeof(float));
// Silence written ahead goes in pieces of this many frames, all from one small block of zeros.
constexpr int k_silence_piece_frames = 8192;
// How long a server may take to answer before the program goes on without it.
constexpr std::chrono::milliseconds k_connect_timeout{2000};
// The longest the last blocks may take to be heard when the output closes, and the margin beyond what
// the server last reported.
constexpr int k_close_wait_limit_ms = 1000;
constexpr int k_close_wait_margin_ms = 20;

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t bytes_for_ms(int sample_rate, int ms) {
    return static_cast<std::uint32_t>(sample_rate * ms / 1000 * k_channels * sizeof(float));
}

// Runs the server connection's loop until `done()` holds; false when `failed()` holds first or the time
// is up.
template <typename Done, typename Failed>
bool run_until(pa_mainloop* loop, std::chrono::milliseconds timeout, Done done, Failed failed) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (failed() || left.count() <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

struct AudioDriverPulse::Connection {
    Connection() = default;
    ~Connection() {
        if (timing_request != nullptr) {
            pa_operation_cancel(timing_request);
            pa_operation_unref(timing_request);
        }
        if (stream != nullptr) {
            if (wrote && !resting_ahead && !server_lost && pa_stream_get_state(stream) == PA_STREAM_READY) {
                drain(); // the last blocks are heard, not cut off (silence written ahead need not be)
            }
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) {
            pa_mainloop_free(loop);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A stream to the server's default sink, or nullptr when no server answers in time.
    // `underflows` counts the server's reports of running dry, `last_request_ns` holds the steady time of
    // its last request for more sound.
    static std::unique_ptr<Connection> open(int sample_rate, int buffer_ms, std::atomic<int>& underflows,
                                            std::atomic<std::int64_t>& last_request_ns);
    // The server's own name ("pulseaudio", or "PulseAudio (on PipeWire 0.3.65)"); empty if it does not say.
    std::string ask_server_name();
    // How long a block written into a full buffer takes to be heard, as the server set the stream up.
    double server_delay_ms(int sample_rate);

    bool usable() const {
        return pa_context_get_state(context) == PA_CONTEXT_READY &&
               pa_stream_get_state(stream) == PA_STREAM_READY;
    }

    // Asks the server for a fresh timing report every 50 ms, one at a time; between them the last one
    // holds. Render thread.
    void ask_for_timing(double now_ms) {
        if (timing_request != nullptr) {
            if (pa_operation_get_state(timing_request) == PA_OPERATION_RUNNING) {
                return;
            }
            pa_operation_unref(timing_request);
            timing_request = nullptr;
        }
        constexpr double k_timing_interval_ms = 50.0;
        if (now_ms - last_timing_request_ms >= k_timing_interval_ms) {
            timing_request = pa_stream_update_timing_info(stream, nullptr, nullptr);
            last_timing_request_ms = now_ms;
        }
    }

    // Asks the server for a buffer of `buffer_ms`; it answers by asking for more sound. Render thread.
    void grow_buffer(int sample_rate, int grown_ms) {
        pa_buffer_attr buffer = *pa_stream_get_buffer_attr(stream);
        buffer.tlength = bytes_for_ms(sample_rate, grown_ms);
        if (pa_operation* growing = pa_stream_set_buffer_attr(stream, &buffer, nullptr, nullptr);
            growing != nullptr) {
            pa_operation_unref(growing);
        }
        buffer_ms = grown_ms;
    }

    // Waits until what was written has been heard: a server that reports the drain done ends it sooner.
    void drain() {
        const std::chrono::milliseconds wait(AudioDriverPulse::close_wait_ms(still_to_play_ms()));
        pa_operation* draining = pa_stream_drain(stream, nullptr, nullptr);
        if (draining != nullptr) {
            run_until(
                loop, wait, [draining] { return pa_operation_get_state(draining) != PA_OPERATION_RUNNING; },
                [this] { return !usable(); });
            pa_operation_unref(draining);
        }
    }

    // From the last timing report: it is at most 50 ms old, so this errs towards waiting longer.
    std::optional<double> still_to_play_ms() const {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &latency, &negative) != 0) {
            return std::nullopt;
        }
        return negative != 0 ? 0.0 : static_cast<double>(latency) / 1000.0;
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool wrote = false;                     // Render thread while it runs.
    bool server_lost = false;               // the server is gone or does not answer: nothing to drain
    bool resting_ahead = false;             // Render thread while it runs: only silence is left to play.
    pa_operation* timing_request = nullptr; // Render thread while it runs.
    double last_timing_request_ms = -1e9;   // Render thread while it runs.
    double delay_ms = 0.0;                  // from writing to hearing with a full buffer: ours and the card's
    int buffer_ms =
        AudioDriverPulse::k_start_buffer_ms; // Render thread while it runs: as asked of the server.
};

std::string AudioDriverPulse::Connection::ask_server_name() {
    std::string name;
    pa_operation* asking = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* answer) {
            if (info != nullptr && info->server_name != nullptr) {
                *static_cast<std::string*>(answer) = info->server_name;
            }
        },
        &name);
    if (asking != nullptr) {
        run_until(
            loop, k_connect_timeout,
            [asking] { return pa_operation_get_state(asking) != PA_OPERATION_RUNNING; },
            [this] { return pa_context_get_state(context) != PA_CONTEXT_READY; });
        pa_operation_unref(asking);
    }
    return name;
}

std::unique_ptr<AudioDriverPulse::Connection>
AudioDriverPulse::Connection::open(int sample_rate, int buffer_ms, std::atomic<int>& underflows,
                                   std::atomic<std::int64_t>& last_request_ns) {
    auto connection = std::make_unique<Connection>();
    connection->loop = pa_mainloop_new();
    if (connection->loop == nullptr) {
        return nullptr;
    }
    connection->context = pa_context_new(pa_mainloop_get_api(connection->loop), "KLANGOR");
    if (connection->context == nullptr ||
        pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        return nullptr;
    }
    pa_context* context = connection->context;
    if (!run_until(
            connection->loop, k_connect_timeout,
            [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
            [context] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); })) {
        return nullptr;
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sample_rate), k_channels};
    connection->stream = pa_stream_new(context, "Übung", &spec, nullptr);
    if (connection->stream == nullptr) {
        return nullptr;
    }
    pa_stream_set_underflow_callback(
        connection->stream,
        [](pa_stream*, void* count) {
            // Relaxed: a count for reports.
            static_cast<std::atomic<int>*>(count)->fetch_add(1, std::memory_order_relaxed);
        },
        &underflows);
    pa_stream_set_write_callback(
        connection->stream,
        [](pa_stream*, std::size_t, void* last) {
            // Relaxed: a time stamp read alone, to tell whether the server still answers.
            static_cast<std::atomic<std::int64_t>*>(last)->store(steady_now_ns(), std::memory_order_relaxed);
        },
        &last_request_ns);
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytes_for_ms(sample_rate, buffer_ms);
    // No prebuffer: after running dry the stream plays on at once instead of waiting to refill, so the
    // gap costs sound but moves nothing heard after it (a refill moved every later tone by the gap).
    buffer.prebuf = 0;
    buffer.minreq = static_cast<std::uint32_t>(k_request_frames * k_channels * sizeof(float));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    // Early requests keep the card's share of the delay at one request (see k_request_frames). Timing
    // reports are asked for by the render loop itself (ask_for_timing). Corked until start(): a stream
    // opened in the background may wait seconds for the next pattern, and one that played on without
    // sound meanwhile moved its read position ahead by that much, so the first seconds written after
    // the start went unheard.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(connection->stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        return nullptr;
    }
    pa_stream* stream = connection->stream;
    if (!run_until(
            connection->loop, k_connect_timeout,
            [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
            [stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); })) {
        return nullptr;
    }
    connection->delay_ms = connection->server_delay_ms(sample_rate);
    connection->buffer_ms = buffer_ms;
    return connection;
}

double AudioDriverPulse::Connection::server_delay_ms(int sample_rate) {
    const double buffer_ms = pa_stream_get_buffer_attr(stream)->tlength * 1000.0 /
                             (static_cast<double>(sample_rate) * k_channels * sizeof(float));
    // The card's share: what the server configured for it, or, if it does not tell, two requests.
    double card_ms = 2.0 * k_request_frames * 1000.0 / sample_rate;
    if (pa_operation* updating = pa_stream_update_timing_info(stream, nullptr, nullptr);
        updating != nullptr) {
        const bool updated = run_until(
            loop, k_connect_timeout,
            [updating] { return pa_operation_get_state(updating) != PA_OPERATION_RUNNING; },
            [this] { return !usable(); });
        pa_operation_unref(updating);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (updated && timing != nullptr && timing->configured_sink_usec > 0) {
            card_ms = static_cast<double>(timing->configured_sink_usec) / 1000.0;
        }
    }
    return buffer_ms + card_ms;
}

AudioDriverPulse::AudioDriverPulse(int sample_rate, const Clock& clock, int start_buffer_ms)
    : sample_rate_(sample_rate), clock_(clock), start_buffer_ms_(start_buffer_ms),
      server_delay_ms_(start_buffer_ms), buffer_ms_(start_buffer_ms),
      block_(static_cast<std::size_t>(k_block_frames) * k_channels),
      silence_(static_cast<std::size_t>(k_silence_piece_frames) * k_channels, 0.0F) {}

AudioDriverPulse::~AudioDriverPulse() {
    stop();
}

AudioDriverPulse::ServerKind AudioDriverPulse::server_kind(std::string_view reported_name) {
    return reported_name.find("PipeWire") != std::string_view::npos ? ServerKind::pipewire
                                                                    : ServerKind::pulseaudio;
}

std::string AudioDriverPulse::shown_name(ServerKind kind) {
    return kind == ServerKind::pipewire ? "PipeWire" : "PulseAudio";
}

bool AudioDriverPulse::server_reachable(int sample_rate) {
    std::atomic<int> underflows{0};
    std::atomic<std::int64_t> last_request_ns{0};
    return Connection::open(sample_rate, k_start_buffer_ms, underflows, last_request_ns) != nullptr;
}

bool AudioDriverPulse::open(AudioRenderer& renderer) {
    stop();
    renderer_ = &renderer;
    connection_ = Connection::open(sample_rate_, start_buffer_ms_, underflows_, last_request_ns_);
    if (connection_ == nullptr) {
        return false;
    }
    server_delay_ms_ = connection_->delay_ms;
    server_kind_ = server_kind(connection_->ask_server_name());
    buffer_ms_.store(start_buffer_ms_, std::memory_order_relaxed);
    underflows_seen_ = underflows_.load(std::memory_order_relaxed);
    return true;
}

void AudioDriverPulse::start() {
    if (!connection_ || thread_.joinable()) {
        return;
    }
    sync_ = ClockSync::capture(clock_);
    // A stream opened in the background may wait for the next pattern before it starts, running dry
    // meanwhile: only what runs dry from here on asks for a larger buffer.
    underflows_seen_ = underflows_.load(std::memory_order_relaxed);
    last_request_ns_.store(steady_now_ns(), std::memory_order_relaxed);
    // Sent once the render thread runs the connection's loop; the thread does not exist yet.
    if (pa_operation* uncorking = pa_stream_cork(connection_->stream, 0, nullptr, nullptr);
        uncorking != nullptr) {
        pa_operation_unref(uncorking);
    }
    // Release: the fields set above are visible to the render thread (the thread start orders them too).
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { render_loop(); });
}

void AudioDriverPulse::stop() {
    const bool server_lost = lost();
    // Relaxed: only a request to end; join() gives the ordering for what follows.
    running_.store(false, std::memory_order_relaxed);
    if (thread_.joinable()) {
        pa_mainloop_wakeup(connection_->loop); // the render thread may be waiting for the server
        wake_sleeper();                        // or sleeping ahead of it
        thread_.join();
    }
    if (connection_ && server_lost) {
        connection_->server_lost = true; // a server that does not answer would only make closing wait
    }
    connection_.reset();
}

bool AudioDriverPulse::lost() const {
    // Relaxed: flags and a time stamp, each read alone.
    if (ended_by_server_.load(std::memory_order_relaxed)) {
        return true;
    }
    const std::int64_t silent_ns = steady_now_ns() - last_request_ns_.load(std::memory_order_relaxed);
    return running_.load(std::memory_order_relaxed) &&
           silent_ns > std::chrono::nanoseconds(k_unanswered_after).count();
}

double AudioDriverPulse::latency_ms() const {
    // A block is written as soon as the server has room, so it is heard at most the server's whole delay
    // later (here it was heard about half that later); a command needs that, the block being rendered,
    // and a margin for the moment of sending (the clock's reading lags by up to 1 ms).
    constexpr double k_send_margin_ms = 4.0;
    return server_delay_ms_ + 2.0 * k_block_frames * 1000.0 / sample_rate_ + k_send_margin_ms;
}

bool AudioDriverPulse::grow_after_starving() {
    const int underflows = underflows_.load(std::memory_order_relaxed);
    const int buffer_ms = buffer_ms_.load(std::memory_order_relaxed);
    if (!connection_ || underflows == underflows_seen_ || buffer_ms >= k_largest_buffer_ms) {
        underflows_seen_ = underflows;
        return false;
    }
    underflows_seen_ = underflows;
    const int grown_ms = std::min(2 * buffer_ms, k_largest_buffer_ms);
    // Relaxed: the render thread passes it on at its next block; a block written in between is only
    // heard as early as before, and the longer latency leaves room for the longer buffer.
    buffer_ms_.store(grown_ms, std::memory_order_relaxed);
    server_delay_ms_ += grown_ms - buffer_ms;
    return true;
}

AudioDriverPulse::Report AudioDriverPulse::report() const {
    return {blocks_.load(std::memory_order_relaxed),     restarts_.load(std::memory_order_relaxed),
            underflows_.load(std::memory_order_relaxed), buffer_ms_.load(std::memory_order_relaxed),
            rests_.load(std::memory_order_relaxed),      taken_back_.load(std::memory_order_relaxed)};
}

int AudioDriverPulse::close_wait_ms(std::optional<double> still_to_play_ms) {
    if (!still_to_play_ms) {
        return k_close_wait_limit_ms;
    }
    const double wait = std::max(*still_to_play_ms, 0.0) + k_close_wait_margin_ms;
    return static_cast<int>(std::ceil(std::min(wait, static_cast<double>(k_close_wait_limit_ms))));
}

std::int64_t AudioDriverPulse::frames_to_take_back(double next_heard_ms, double now_ms, double usual_delay_ms,
                                                   std::int64_t ahead_frames, int sample_rate) {
    const double beyond_ms = next_heard_ms - (now_ms + usual_delay_ms);
    // Rounded down: the frame written next is heard no earlier than usual, so the server, which reads
    // ahead of the card by its own share only, has not read it yet.
    const auto beyond = static_cast<std::int64_t>(std::floor(beyond_ms * sample_rate / 1000.0));
    return std::clamp<std::int64_t>(beyond, 0, ahead_frames);
}

void AudioDriverPulse::wake() {
    // Pairs with the render thread's fence after it set ahead_: either it sees the command this call
    // follows, or this sees ahead_ and wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (ahead_.load(std::memory_order_relaxed)) {
        wake_sleeper();
    }
}

void AudioDriverPulse::wake_sleeper() {
    {
        const std::lock_guard lock(wake_mutex_);
        wake_requested_ = true;
    }
    wake_signal_.notify_one();
}

bool AudioDriverPulse::sleep_ahead(double ms) {
    std::unique_lock lock(wake_mutex_);
    if (ms > 0.0) {
        wake_signal_.wait_for(lock, std::chrono::duration<double, std::milli>(ms),
                              [this] { return wake_requested_; });
    }
    const bool woken = wake_requested_;
    wake_requested_ = false;
    return woken;
}

std::int64_t AudioDriverPulse::write_rest_ahead(ServerReportTimeline& timeline,
                                                std::int64_t unrequested_frames) {
    pa_stream* stream = connection_->stream;
    const std::size_t piece_bytes = silence_.size() * sizeof(float);
    const auto piece_frames = static_cast<std::int64_t>(silence_.size() / k_channels);
    const std::int64_t pieces = (sample_rate_ * k_rest_ahead_ms / 1000 + piece_frames - 1) / piece_frames;
    // The frames taken back since the last rest are skipped over first: the server plays a skipped
    // stretch as silence, and counts only what is sent, so its requests match the buffer again.
    std::int64_t skip_bytes = unrequested_frames * k_frame_bytes;
    std::int64_t frames = 0;
    for (std::int64_t piece = 0; piece < pieces; ++piece) {
        if (pa_stream_write(stream, silence_.data(), piece_bytes, nullptr, skip_bytes, PA_SEEK_RELATIVE) <
            0) {
            break;
        }
        frames += piece_frames + skip_bytes / k_frame_bytes;
        skip_bytes = 0;
    }
    // The library sends what was written only when its loop runs: before the thread sleeps, it must.
    while (pa_mainloop_iterate(connection_->loop, 0, nullptr) > 0) {
    }
    if (frames > 0) {
        timeline.block_written(static_cast<int>(frames), last_report());
        rests_.fetch_add(1, std::memory_order_relaxed);
    }
    return frames;
}

void AudioDriverPulse::catch_up_rest(const ServerReportTimeline& timeline, std::int64_t frames_back,
                                     std::int64_t frames) {
    for (std::int64_t done = 0; done < frames;) {
        const auto chunk = static_cast<int>(std::min<std::int64_t>(k_block_frames, frames - done));
        const BlockTime heard =
            BlockTime::after(sync_.clock_origin_ms(), timeline.written_frame_ms(frames_back - done));
        renderer_->render_block(block_.data(), chunk, heard);
        done += chunk;
    }
}

std::optional<ServerReportTimeline::Report> AudioDriverPulse::last_report() const {
    // The server's last timing report, as it stood: the frame it was reading, and how long that frame
    // takes through the card. Its own interpolation between reports wandered by up to 25 ms for seconds
    // after a late report; the reports themselves lie within 0.2 ms of a straight line.
    const pa_timing_info* timing = pa_stream_get_timing_info(connection_->stream);
    // Before the stream plays (it first fills its buffer) a report says nothing about hearing.
    if (timing == nullptr || timing->playing == 0 || timing->read_index_corrupt != 0) {
        return std::nullopt;
    }
    // The report's time stamp is on the wall clock; the same moment on our steady scale:
    const auto wall_now = std::chrono::system_clock::now();
    const double steady_now_ms = sync_.elapsed_ms(std::chrono::steady_clock::now());
    const auto reported_at =
        std::chrono::system_clock::time_point(std::chrono::seconds(timing->timestamp.tv_sec) +
                                              std::chrono::microseconds(timing->timestamp.tv_usec));
    return ServerReportTimeline::Report{
        steady_now_ms - std::chrono::duration<double, std::milli>(wall_now - reported_at).count(),
        timing->read_index / k_frame_bytes, static_cast<double>(timing->sink_usec) / 1000.0};
}

void AudioDriverPulse::render_loop() {
    raise_to_realtime_priority();
    const auto now_ms = [this] { return sync_.elapsed_ms(std::chrono::steady_clock::now()); };
    const std::size_t block_bytes = block_.size() * sizeof(float);
    pa_stream* stream = connection_->stream;
    // Until the server has told its delay, the first block is taken to be heard one buffer from now.
    ServerReportTimeline timeline(sample_rate_, now_ms() + server_delay_ms_);
    // Only PulseAudio itself is trusted to let silence already written be written over.
    const bool may_rest_ahead = server_kind_ == ServerKind::pulseaudio;
    double resting_since_ms = -1.0;
    std::int64_t ahead_frames = 0; // silence written ahead that the engine has not rendered yet
    std::int64_t seek_frames = 0;  // the next block is written this far back: over silence taken back
    // Frames taken back since the last rest. The server counts what is sent, not where it goes, so it
    // asks for that much less than the buffer lacks; until the next rest evens it out, the timeline says
    // when a block is due.
    std::int64_t unrequested_frames = 0;
    // From writing a frame to hearing it while sound plays: the buffer the server keeps, and the card's
    // share.
    const auto usual_delay_ms = [this] {
        return connection_->delay_ms + (connection_->buffer_ms - start_buffer_ms_);
    };
    const auto write_ahead = [&] {
        const std::int64_t written = write_rest_ahead(timeline, unrequested_frames);
        if (written > 0) {
            unrequested_frames = 0;
        }
        ahead_frames += written;
        connection_->resting_ahead = ahead_frames > 0;
        ahead_.store(ahead_frames > 0, std::memory_order_relaxed);
        // Pairs with wake(): a command queued before ahead_ was set is seen at the loop's start.
        std::atomic_thread_fence(std::memory_order_seq_cst);
    };
    while (running_.load(std::memory_order_relaxed) && connection_->usable()) {
        if (ahead_frames > 0 && !renderer_->resting()) {
            // A command came: the silence beyond the usual buffer is written over from its frame on.
            ahead_.store(false, std::memory_order_relaxed);
            seek_frames = frames_to_take_back(timeline.written_frame_ms(0), now_ms(), usual_delay_ms(),
                                              ahead_frames, sample_rate_);
            catch_up_rest(timeline, ahead_frames, ahead_frames - seek_frames);
            timeline.take_back(seek_frames);
            unrequested_frames += seek_frames;
            ahead_frames = 0;
            resting_since_ms = -1.0;
            connection_->resting_ahead = false;
            if (seek_frames > 0) {
                taken_back_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        const bool due_by_timeline =
            unrequested_frames > 0 && now_ms() + usual_delay_ms() - timeline.written_frame_ms(0) >=
                                          k_block_frames * 1000.0 / sample_rate_;
        if (seek_frames == 0 && !due_by_timeline && pa_stream_writable_size(stream) < block_bytes) {
            if (may_rest_ahead && ahead_frames == 0 && resting_since_ms >= 0.0 && timeline.reported() &&
                now_ms() - resting_since_ms >= k_rest_after_ms) {
                write_ahead();
                continue;
            }
            if (ahead_frames > 0) {
                // While ahead, the server still asks for a block each time the card takes one; the
                // requests wait unread until the silence is nearly played or a command comes.
                const double left_ms =
                    timeline.written_frame_ms(0) - now_ms() - usual_delay_ms() - k_rest_wake_early_ms;
                const bool woken = sleep_ahead(left_ms);
                while (pa_mainloop_iterate(connection_->loop, 0, nullptr) > 0) {
                }
                if (!woken && renderer_->resting()) {
                    // Still nothing to play: the next stretch of silence follows the last. What of the
                    // last lies beyond the usual buffer stays ahead, so a command can take it back too.
                    const std::int64_t beyond = frames_to_take_back(
                        timeline.written_frame_ms(0), now_ms(), usual_delay_ms(), ahead_frames, sample_rate_);
                    catch_up_rest(timeline, ahead_frames, ahead_frames - beyond);
                    ahead_frames = beyond;
                    write_ahead();
                }
                continue;
            }
            // Blocks until the server asks for more or stop() wakes us; the server's requests are served
            // here, at this thread's priority.
            if (pa_mainloop_iterate(connection_->loop, 1, nullptr) < 0) {
                break;
            }
            continue;
        }
        if (ahead_frames > 0) {
            // A block is due: the silence written ahead has been played.
            ahead_.store(false, std::memory_order_relaxed);
            catch_up_rest(timeline, ahead_frames, ahead_frames);
            ahead_frames = 0;
            connection_->resting_ahead = false;
        }
        if (const int buffer_ms = buffer_ms_.load(std::memory_order_relaxed);
            buffer_ms != connection_->buffer_ms) {
            connection_->grow_buffer(sample_rate_, buffer_ms);
        }
        const double heard_ms =
            timeline.next_block(k_block_frames, underflows_.load(std::memory_order_relaxed));
        const BlockTime heard = BlockTime::after(sync_.clock_origin_ms(), heard_ms);
        // The block is rendered straight into the server's memory: nothing is allocated or copied per block.
        // A block written over silence taken back goes with its seek, from our own memory.
        void* server_memory = nullptr;
        std::size_t server_bytes = block_bytes;
        bool in_server_memory = false;
        if (seek_frames == 0) {
            if (pa_stream_begin_write(stream, &server_memory, &server_bytes) < 0 ||
                server_memory == nullptr) {
                break; // the server went away: the output falls silent, the program goes on
            }
            in_server_memory = server_bytes >= block_bytes;
            if (!in_server_memory) {
                pa_stream_cancel_write(stream); // too small a piece (it never was): render here and copy
            }
        }
        float* out = in_server_memory ? static_cast<float*>(server_memory) : block_.data();
        renderer_->render_block(out, k_block_frames, heard);
        if (pa_stream_write(stream, out, block_bytes, nullptr, -seek_frames * k_frame_bytes,
                            PA_SEEK_RELATIVE) < 0) {
            break;
        }
        seek_frames = 0;
        connection_->wrote = true;
        timeline.block_written(k_block_frames, last_report());
        connection_->ask_for_timing(now_ms());
        if (!renderer_->resting()) {
            resting_since_ms = -1.0;
        } else if (resting_since_ms < 0.0) {
            resting_since_ms = now_ms();
        }
        blocks_.fetch_add(1, std::memory_order_relaxed);
        restarts_.store(timeline.restarts(), std::memory_order_relaxed);
    }
    ahead_.store(false, std::memory_order_relaxed);
    // Relaxed: read alone. Ended while still wanted: the server went away or refused the sound.
    if (running_.load(std::memory_order_relaxed)) {
        ended_by_server_.store(true, std::memory_order_relaxed);
    }
}

} // namespace klangor
