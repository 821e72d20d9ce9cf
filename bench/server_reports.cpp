// How far a PulseAudio server's timing reports lie from what is heard: a stream set up as the pulse
// output sets its own up (no prebuffer, early requests, a 20 ms buffer that doubles after running dry)
// plays a click every quarter second into a private null sink whose monitor is recorded with each
// chunk's arrival. Every report gives the moment one frame of the stream is heard; the clicks say when
// it was. Prints each report's error against the clicks (positive: the report puts the sound later than
// it was heard), with the underflows and buffer size, for the timeline's rules to be checked on data,
// and last how far the pulse output's own timeline, fed the same reports, put each click off.
//   build/bench/bench_server_reports [seconds] [--load hog] > reports.tsv
#include "bench/arrival_recording.h"
#include "bench/background_process.h"
#include "bench/onset_matching.h"
#include "sound/server_report_timeline.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace klangor;

namespace {

constexpr int k_rate = 48000;
constexpr int k_channels = 2;
constexpr int k_block = 256;
constexpr int k_click_every = k_rate / 4;
constexpr double k_frame_ms = 1000.0 / k_rate;

std::uint32_t bytes_for_ms(int ms) {
    return static_cast<std::uint32_t>(k_rate * ms / 1000 * k_channels * sizeof(float));
}

struct Logged {
    double received_ms; // steady, when the render thread saw it first
    double made_ms;     // the report's stamp on the steady scale
    std::int64_t read_frame;
    double sink_ms;
    std::int64_t written; // frames written when it was seen
    int underflows;
    int buffer_ms;
};

double steady_ms() {
    return bench::steady_now_s() * 1000.0;
}

} // namespace

int main(int argc, char* argv[]) {
    double seconds = 30.0;
    bool hog = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--load" && i + 1 < argc) {
            hog = std::string(argv[++i]) == "hog";
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    std::string folder = "/tmp/klangor_reports_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    bench::MonitorRecording monitor(folder, k_rate);
    if (!monitor.ok()) {
        std::fprintf(stderr, "no null sink\n");
        return 1;
    }
    std::unique_ptr<bench::BackgroundProcess> load;
    if (hog) {
        load = std::make_unique<bench::BackgroundProcess>(
            std::vector<std::string>{"stress-ng", "--cpu", "2", "--quiet"});
    }
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "reports");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            std::fprintf(stderr, "no server\n");
            return 1;
        }
        pa_mainloop_iterate(loop, 1, nullptr);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, k_rate, k_channels};
    pa_stream* stream = pa_stream_new(context, "clicks", &spec, nullptr);
    int underflows = 0;
    pa_stream_set_underflow_callback(
        stream, [](pa_stream*, void* count) { ++*static_cast<int*>(count); }, &underflows);
    int buffer_ms = 20;
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = bytes_for_ms(buffer_ms);
    buffer.prebuf = 0;
    buffer.minreq = static_cast<std::uint32_t>(k_block * k_channels * sizeof(float));
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr);
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
        pa_mainloop_iterate(loop, 1, nullptr);
    }
    bench::measure_in_real_time();
    monitor.start();

    std::vector<Logged> log;
    // The pulse output's timeline on the same reports: when it says each click is heard.
    ServerReportTimeline timeline(k_rate, steady_ms() + buffer_ms);
    std::vector<std::pair<std::int64_t, double>> claimed; // (click frame, heard ms by the timeline)
    std::vector<float> block(static_cast<std::size_t>(k_block) * k_channels);
    std::int64_t written = 0;
    pa_operation* request = nullptr;
    double last_request_ms = -1e9;
    std::int64_t last_stamp_us = -1;
    int underflows_seen = 0;
    const double start_ms = steady_ms();
    while (steady_ms() - start_ms < seconds * 1000.0) {
        if (pa_stream_writable_size(stream) < block.size() * sizeof(float)) {
            pa_mainloop_iterate(loop, 1, nullptr);
            continue;
        }
        if (underflows != underflows_seen) {
            underflows_seen = underflows;
            if (buffer_ms < 250) {
                buffer_ms = std::min(2 * buffer_ms, 250);
                pa_buffer_attr grown = *pa_stream_get_buffer_attr(stream);
                grown.tlength = bytes_for_ms(buffer_ms);
                if (pa_operation* growing = pa_stream_set_buffer_attr(stream, &grown, nullptr, nullptr)) {
                    pa_operation_unref(growing);
                }
            }
        }
        const double block_heard_ms = timeline.next_block(k_block, underflows);
        if (const std::int64_t click = (written + k_block - 1) / k_click_every * k_click_every;
            click >= written) {
            claimed.emplace_back(click, block_heard_ms + static_cast<double>(click - written) * k_frame_ms);
        }
        for (int frame = 0; frame < k_block; ++frame) {
            const std::int64_t at = written + frame;
            const float value = at % k_click_every < 24 ? 0.8F : 0.0F;
            block[static_cast<std::size_t>(frame) * 2] = value;
            block[static_cast<std::size_t>(frame) * 2 + 1] = value;
        }
        pa_stream_write(stream, block.data(), block.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        written += k_block;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        const double now_ms = steady_ms();
        std::optional<ServerReportTimeline::Report> report;
        if (timing != nullptr && timing->playing != 0 && timing->read_index_corrupt == 0) {
            const auto wall_now = std::chrono::system_clock::now();
            const double steady_at_wall = steady_ms();
            const auto reported_at =
                std::chrono::system_clock::time_point(std::chrono::seconds(timing->timestamp.tv_sec) +
                                                      std::chrono::microseconds(timing->timestamp.tv_usec));
            const double made_ms =
                steady_at_wall - std::chrono::duration<double, std::milli>(wall_now - reported_at).count();
            report = ServerReportTimeline::Report{made_ms, timing->read_index / static_cast<std::int64_t>(8),
                                                  static_cast<double>(timing->sink_usec) / 1000.0};
            const std::int64_t stamp_us =
                static_cast<std::int64_t>(timing->timestamp.tv_sec) * 1'000'000 + timing->timestamp.tv_usec;
            if (stamp_us != last_stamp_us) {
                last_stamp_us = stamp_us;
                log.push_back({now_ms, made_ms, timing->read_index / static_cast<std::int64_t>(8),
                               static_cast<double>(timing->sink_usec) / 1000.0, written, underflows,
                               buffer_ms});
            }
        }
        timeline.block_written(k_block, report);
        if (request != nullptr && pa_operation_get_state(request) != PA_OPERATION_RUNNING) {
            pa_operation_unref(request);
            request = nullptr;
        }
        if (request == nullptr && now_ms - last_request_ms >= 50.0) {
            request = pa_stream_update_timing_info(stream, nullptr, nullptr);
            last_request_ms = now_ms;
        }
    }
    monitor.stop();
    load.reset();
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);

    // Each click's onset in the recording, and when it was heard; the recording keeps the stream's
    // frames apart by whole clicks, so a click's stream frame is the nearest multiple to the previous.
    const std::vector<float> left = monitor.left_channel();
    std::vector<std::pair<double, double>> heard; // (stream frame, heard ms)
    std::size_t frame = 0;
    std::int64_t click = -1;
    std::int64_t previous_recorded = -1;
    while (frame < left.size()) {
        if (left[frame] < 0.4F) {
            ++frame;
            continue;
        }
        const auto recorded = static_cast<std::int64_t>(frame);
        click =
            previous_recorded < 0
                ? 0
                : click +
                      std::max<std::int64_t>(
                          1, std::llround(static_cast<double>(recorded - previous_recorded) / k_click_every));
        previous_recorded = recorded;
        if (const auto at_s =
                monitor.arrivals().heard_s(static_cast<double>(frame), monitor.sink_lead_frames())) {
            heard.emplace_back(static_cast<double>(click * k_click_every), *at_s * 1000.0);
        }
        frame += k_click_every / 2;
    }
    // The first click found is click 0 only if nothing before it was lost: align by the first report.
    if (!heard.empty() && !log.empty()) {
        const Logged& first = log.front();
        const double origin = first.made_ms + first.sink_ms - first.read_frame * k_frame_ms;
        const double lost_ms = heard.front().second - heard.front().first * k_frame_ms - origin;
        const double shift = std::round(lost_ms / (k_click_every * k_frame_ms)) * k_click_every;
        for (auto& [click_frame, at_ms] : heard) {
            click_frame += shift;
        }
    }
    std::printf("# %zu clicks heard, %zu reports, load %s, sink lead %.0f frames\n", heard.size(), log.size(),
                hog ? "hog" : "idle", monitor.sink_lead_frames());
    std::printf("received_s\tmade_s\terror_ms\tsink_ms\tbuffered_ms\tunderflows\tbuffer_ms\n");
    for (const Logged& entry : log) {
        // The click heard nearest the report's frame: its origin against the report's.
        const double report_origin = entry.made_ms + entry.sink_ms - entry.read_frame * k_frame_ms;
        const auto nearest = std::min_element(heard.begin(), heard.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.first - entry.read_frame) < std::abs(b.first - entry.read_frame);
        });
        if (nearest == heard.end()) {
            continue;
        }
        const double heard_origin = nearest->second - nearest->first * k_frame_ms;
        std::printf("%.4f\t%.4f\t%+.3f\t%.3f\t%.3f\t%d\t%d\n", (entry.received_ms - start_ms) / 1000.0,
                    (entry.made_ms - start_ms) / 1000.0, report_origin - heard_origin, entry.sink_ms,
                    (entry.written - entry.read_frame) * k_frame_ms, entry.underflows, entry.buffer_ms);
    }
    // The timeline's claim for each click against when it was heard.
    std::vector<double> errors;
    for (const auto& [click_frame, claimed_ms] : claimed) {
        const auto found = std::find_if(heard.begin(), heard.end(),
                                        [&](const auto& h) { return std::abs(h.first - click_frame) < 1.0; });
        if (found != heard.end() && claimed_ms > start_ms + 2000.0) {
            errors.push_back(claimed_ms - found->second);
        }
    }
    std::sort(errors.begin(), errors.end());
    if (!errors.empty()) {
        std::printf("# timeline minus heard over %zu clicks: min %+.3f p50 %+.3f max %+.3f ms, %d restarts\n",
                    errors.size(), errors.front(), errors[errors.size() / 2], errors.back(),
                    timeline.restarts());
    }
    return 0;
}
