#include "sound/audio_driver_pipewire.h"

#include "platform/realtime_priority.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace klangor {

namespace {

constexpr int k_channels = 2;
constexpr std::uint32_t k_frame_bytes = k_channels * sizeof(float);
// Cycles the stream must have run before the output counts as open: the first ones tell its delay.
constexpr long long k_cycles_before_open = 8;
// How long a server may take to start the stream before the program goes on without it.
constexpr std::chrono::milliseconds k_open_timeout{2000};
// Room between a command's stamp and the cycle that renders it: the clock's reading lags by up to 1 ms,
// and PipeWire's thread wakes a little after the cycle began.
constexpr double k_send_margin_ms = 3.0;

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms_of(const spa_fraction& rate, std::int64_t units, int fallback_rate) {
    if (rate.num == 0 || rate.denom == 0) {
        return static_cast<double>(units) * 1000.0 / fallback_rate;
    }
    return static_cast<double>(units) * 1000.0 * rate.num / rate.denom;
}

} // namespace

struct AudioDriverPipewire::Connection {
    Connection() = default;
    ~Connection() {
        if (stream != nullptr) {
            // Destroying the stream takes it off PipeWire's real-time thread: no callback follows.
            pw_thread_loop_lock(loop);
            pw_stream_destroy(stream);
            pw_thread_loop_unlock(loop);
        }
        if (loop != nullptr) {
            pw_thread_loop_stop(loop);
            pw_thread_loop_destroy(loop);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    pw_stream_events events{};
};

AudioDriverPipewire::AudioDriverPipewire(int sample_rate, const Clock& clock)
    : sample_rate_(sample_rate), clock_(clock) {}

AudioDriverPipewire::~AudioDriverPipewire() {
    stop();
}

bool AudioDriverPipewire::server_reachable() {
    pw_init(nullptr, nullptr);
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (loop == nullptr) {
        return false;
    }
    bool reachable = false;
    if (pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0); context != nullptr) {
        // Connecting to the server's socket answers at once: there is a server or there is none.
        if (pw_core* core = pw_context_connect(context, nullptr, 0); core != nullptr) {
            reachable = true;
            pw_core_disconnect(core);
        }
        pw_context_destroy(context);
    }
    pw_main_loop_destroy(loop);
    return reachable;
}

bool AudioDriverPipewire::open(AudioRenderer& renderer) {
    stop();
    renderer_ = &renderer;
    pw_init(nullptr, nullptr);
    auto connection = std::make_unique<Connection>();
    connection->loop = pw_thread_loop_new("klangor-pipewire", nullptr);
    if (connection->loop == nullptr) {
        return false;
    }
    pw_properties* properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                          "Music", PW_KEY_APP_NAME, "KLANGOR", PW_KEY_NODE_NAME, "klangor", nullptr);
    pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%d/%d", k_start_cycle_frames, sample_rate_);
    connection->events.version = PW_VERSION_STREAM_EVENTS;
    connection->events.process = &AudioDriverPipewire::on_process;
    connection->events.state_changed = [](void* driver, pw_stream_state old_state, pw_stream_state state,
                                          const char* /*error*/) {
        // The server went away or threw the stream out: it will not play again. PipeWire's loop thread.
        if (state == PW_STREAM_STATE_ERROR ||
            (state == PW_STREAM_STATE_UNCONNECTED && old_state != PW_STREAM_STATE_UNCONNECTED)) {
            static_cast<AudioDriverPipewire*>(driver)->failed_.store(true, std::memory_order_relaxed);
        }
    };
    sync_ = ClockSync::capture(clock_);
    timeline_.emplace(sample_rate_);
    cycle_frames_asked_ = k_start_cycle_frames;
    connection_ = std::move(connection);

    pw_thread_loop_lock(connection_->loop);
    connection_->stream = pw_stream_new_simple(pw_thread_loop_get_loop(connection_->loop), "Übung",
                                               properties, &connection_->events, this);
    stream_ = connection_->stream;
    bool connected = false;
    if (connection_->stream != nullptr && pw_thread_loop_start(connection_->loop) == 0) {
        std::array<std::uint8_t, 1024> pod_memory{};
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, pod_memory.data(), static_cast<std::uint32_t>(pod_memory.size()));
        spa_audio_info_raw format{};
        format.format = SPA_AUDIO_FORMAT_F32;
        format.rate = static_cast<std::uint32_t>(sample_rate_);
        format.channels = k_channels;
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
        std::array<const spa_pod*, 1> parameters{
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
        // Real-time processing: PipeWire calls us on its own real-time thread, in step with its cycles.
        const auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        connected = pw_stream_connect(connection_->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags,
                                      parameters.data(), static_cast<std::uint32_t>(parameters.size())) == 0;
    }
    pw_thread_loop_unlock(connection_->loop);

    // The stream counts as open once it runs: its first cycles tell how far ahead of hearing it writes.
    const auto deadline = std::chrono::steady_clock::now() + k_open_timeout;
    while (connected && cycles_.load(std::memory_order_relaxed) < k_cycles_before_open &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cycles_.load(std::memory_order_relaxed) < k_cycles_before_open) {
        connection_.reset();
        return false;
    }
    latency_ms_ = required_latency_ms();
    return true;
}

void AudioDriverPipewire::start() {
    // A stream opened in the background may wait for the next pattern before it starts: only what it
    // misses from here on asks for longer cycles.
    const Report now = report();
    starved_seen_ = now.missed_cycles + now.underflows;
    last_cycle_ns_.store(steady_now_ns(), std::memory_order_relaxed);
    // Release: the renderer set in open is visible to PipeWire's thread before it is called.
    rendering_.store(true, std::memory_order_release);
}

bool AudioDriverPipewire::lost() const {
    // Relaxed: flags and a time stamp, each read alone.
    if (failed_.load(std::memory_order_relaxed)) {
        return true;
    }
    const std::int64_t silent_ns = steady_now_ns() - last_cycle_ns_.load(std::memory_order_relaxed);
    return rendering_.load(std::memory_order_relaxed) &&
           silent_ns > std::chrono::nanoseconds(k_unanswered_after).count();
}

void AudioDriverPipewire::stop() {
    rendering_.store(false, std::memory_order_relaxed);
    connection_.reset(); // after this no callback runs
}

double AudioDriverPipewire::required_latency_ms() const {
    // A block is rendered up to its lead before it is heard, and a command may fall at its end.
    const double cycle_ms = cycle_frames_.load(std::memory_order_relaxed) * 1000.0 / sample_rate_;
    return longest_lead_ms_.load(std::memory_order_relaxed) + cycle_ms + k_send_margin_ms;
}

bool AudioDriverPipewire::grow_after_starving() {
    if (!connection_) {
        return false;
    }
    const Report now = report();
    const int starved = now.missed_cycles + now.underflows;
    bool grew = false;
    if (starved != starved_seen_ && cycle_frames_asked_ < k_longest_cycle_frames) {
        const int old_frames = cycle_frames_asked_;
        cycle_frames_asked_ *= 2;
        const std::string latency = std::to_string(cycle_frames_asked_) + "/" + std::to_string(sample_rate_);
        const spa_dict_item item{PW_KEY_NODE_LATENCY, latency.c_str()};
        const spa_dict properties{0, 1, &item};
        pw_thread_loop_lock(connection_->loop);
        pw_stream_update_properties(connection_->stream, &properties);
        pw_thread_loop_unlock(connection_->loop);
        // A cycle twice as long: each block is rendered one old cycle earlier and is one old cycle longer.
        latency_ms_ += 2.0 * (cycle_frames_asked_ - old_frames) * 1000.0 / sample_rate_;
        grew = true;
    }
    starved_seen_ = starved;
    // Another program may have made the server's cycles longer than we asked for.
    if (const double required_ms = required_latency_ms(); required_ms > latency_ms_) {
        latency_ms_ = required_ms;
        grew = true;
    }
    return grew;
}

AudioDriverPipewire::Report AudioDriverPipewire::report() const {
    return {cycles_.load(std::memory_order_relaxed),        restarts_.load(std::memory_order_relaxed),
            missed_cycles_.load(std::memory_order_relaxed), underflows_.load(std::memory_order_relaxed),
            cycle_frames_.load(std::memory_order_relaxed),  realtime_.load(std::memory_order_relaxed)};
}

void AudioDriverPipewire::on_process(void* driver) {
    static_cast<AudioDriverPipewire*>(driver)->process_cycle();
}

void AudioDriverPipewire::process_cycle() {
    if (!priority_raised_) {
        // PipeWire's client thread runs at ordinary priority unless the desktop raises it: a busy machine
        // then starved it and it missed cycles. Once, before any sound is rendered.
        realtime_.store(raise_to_realtime_priority(), std::memory_order_relaxed);
        priority_raised_ = true;
    }
    // Not through connection_: stop() empties that before the stream is taken off this thread.
    pw_stream* stream = stream_;
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (buffer == nullptr) {
        underflows_.fetch_add(1, std::memory_order_relaxed); // the server holds every buffer: nothing to fill
        return;
    }
    spa_data& data = buffer->buffer->datas[0];
    if (data.data == nullptr || data.chunk == nullptr) {
        pw_stream_queue_buffer(stream, buffer);
        return;
    }
    auto frames = static_cast<int>(data.maxsize / k_frame_bytes);
    if (buffer->requested > 0) {
        frames = std::min(frames, static_cast<int>(buffer->requested));
    }
    pw_time time{};
    pw_stream_get_time_n(stream, &time, sizeof(time));
    const double now_ms = sync_.elapsed_ms(std::chrono::steady_clock::now());
    CycleTimeline::Report cycle;
    cycle.cycle_ms =
        time.now > 0
            ? sync_.elapsed_ms(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time.now)))
            : now_ms;
    cycle.graph_ms = ms_of(time.rate, static_cast<std::int64_t>(time.ticks), sample_rate_);
    // The delay to the device, plus what waits in the converter and in our queued blocks.
    cycle.delay_ms = ms_of(time.rate, time.delay, sample_rate_) +
                     static_cast<double>(time.buffered + time.queued) * 1000.0 / sample_rate_;
    cycle.frames = frames;
    cycle.block_waiting = time.queued > 0;
    const double heard_ms = timeline_->process_cycle(cycle);
    if (const double lead_ms = heard_ms - now_ms;
        lead_ms > longest_lead_ms_.load(std::memory_order_relaxed)) {
        longest_lead_ms_.store(lead_ms, std::memory_order_relaxed);
    }

    auto* out = static_cast<float*>(data.data);
    // Acquire: pairs with start(), so the renderer is ready before it is called.
    if (rendering_.load(std::memory_order_acquire)) {
        renderer_->render_block(out, frames, BlockTime::after(sync_.clock_origin_ms(), heard_ms));
    } else {
        std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * k_channels, 0.0F);
    }
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(k_frame_bytes);
    data.chunk->size = static_cast<std::uint32_t>(frames) * k_frame_bytes;
    buffer->size = static_cast<std::uint64_t>(frames); // queued blocks are then reported in frames
    pw_stream_queue_buffer(stream, buffer);

    cycles_.fetch_add(1, std::memory_order_relaxed);
    last_cycle_ns_.store(steady_now_ns(), std::memory_order_relaxed);
    cycle_frames_.store(frames, std::memory_order_relaxed);
    missed_cycles_.store(timeline_->missed_cycles(), std::memory_order_relaxed);
    restarts_.store(timeline_->restarts(), std::memory_order_relaxed);
}

} // namespace klangor
