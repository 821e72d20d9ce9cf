/*
 * Runs a private PulseAudio server with a null sink, records that sink's monitor through parec
 * into a raw file, and stamps each growth of the file on the steady clock. A watcher thread polls
 * the file size every 0.5 ms and stores pairs of arrival time and frame count. heard_s and
 * frame_at turn those pairs back into the time a frame was heard, trusting the earliest estimate.
 * The constructor must bring up the server and sink before start() launches the recorder and
 * watcher. stop() reads the sink's configured latency while the recorder still runs, then joins
 * the watcher and ends the recorder.
 */
#include "bench/arrival_recording.h"

#include "bench/onset_matching.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace klangor::bench {
namespace {

// Name of the null sink; its monitor source is this name plus ".monitor".
constexpr const char* k_sink = "klangor_heard";

// True only when the command's exit status is 0; its output is thrown away.
bool runs_ok(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The null sink's configured latency in µs, from `pactl list sinks`; 0 when it does not say.
double configured_latency_us() {
    // LC_ALL=C keeps the "Latency:" line in the English form the sscanf pattern expects.
    FILE* listing = popen("LC_ALL=C pactl list sinks 2>/dev/null", "r");
    if (listing == nullptr) {
        return 0.0;
    }
    double configured = 0.0;
    char line[512];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        double latency = 0.0;
        double value = 0.0;
        // Only lines carrying both numbers match, and a later match overwrites an earlier one, so
        // with several sinks the last one listed wins.
        if (std::sscanf(line, " Latency: %lf usec, configured %lf usec", &latency, &value) == 2) {
            configured = value;
        }
    }
    pclose(listing);
    return configured;
}

void sleep_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

double steady_now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void measure_in_real_time() {
    sched_param parameter{};
    parameter.sched_priority = 5;
    // The result is ignored: without permission the thread just keeps normal scheduling.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
}

GrowthWatcher::GrowthWatcher(std::string path, std::size_t header_bytes, int sample_rate, int frame_bytes)
    : path_(std::move(path)), header_bytes_(header_bytes), sample_rate_(sample_rate),
      frame_bytes_(frame_bytes) {}

void GrowthWatcher::run(const std::atomic<bool>& running) {
    // Starting at -1 makes the first successful stat count as a change, even at size 0.
    off_t last = -1;
    while (running.load()) {
        struct stat info {};
        const double at = steady_now_s();
        if (stat(path_.c_str(), &info) == 0 && info.st_size != last) {
            last = info.st_size;
            const auto bytes = static_cast<std::size_t>(info.st_size);
            // Integer division drops a partly written frame: with 4-byte frames, 10 bytes count as
            // 2 frames.
            if (bytes > header_bytes_) {
                growth_.emplace_back(at, static_cast<double>((bytes - header_bytes_) /
                                                             static_cast<std::size_t>(frame_bytes_)));
            }
        }
        sleep_s(0.0005);
    }
}

std::optional<double> GrowthWatcher::heard_s(double frame, double lead) const {
    std::optional<double> best;
    for (const auto& [at, frames] : growth_) {
        // Only arrivals that already contain the frame and lie within 3 s of it count. Example at
        // 48000 Hz: frame 48000, an arrival at 10 s holding 49000 frames, lead 480, gives 10 −
        // 520/48000 ≈ 9.9892 s.
        if (std::abs(frames - frame) > 3.0 * sample_rate_ || frames <= frame) {
            continue;
        }
        const double estimate = at - (frames - lead - frame) / sample_rate_;
        // The minimum wins because a late arrival only adds the recorder's delay.
        best = best ? std::min(*best, estimate) : estimate;
    }
    return best;
}

std::optional<double> GrowthWatcher::frame_at(double time_s, double lead) const {
    std::optional<double> origin;
    for (const auto& [at, frames] : growth_) {
        // Each arrival gives an estimate of when frame 0 was heard; the earliest is taken as the
        // origin.
        const double estimate = at - (frames - lead) / sample_rate_;
        origin = origin ? std::min(*origin, estimate) : estimate;
    }
    if (!origin) {
        return std::nullopt;
    }
    return (time_s - *origin) * sample_rate_;
}

MonitorRecording::MonitorRecording(const std::string& folder, int sample_rate)
    : folder_(folder), recording_path_(folder + "/monitor.raw"), sample_rate_(sample_rate) {
    // Setting XDG_RUNTIME_DIR for this process lets pactl, parec and later clients find the new
    // server's socket, and unsetting PULSE_SERVER keeps an inherited value from pointing them
    // elsewhere.
    const std::string run = folder_ + "/run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("PULSE_SERVER");
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--load=module-native-protocol-unix"});
    // Waits at most 100 × 50 ms = 5 s for the server's socket to appear.
    for (int i = 0; i < 100 && !std::filesystem::exists(run + "/pulse/native"); ++i) {
        sleep_s(0.05);
    }
    // ok_ is true only if both the sink loaded and it became the default.
    ok_ = runs_ok(std::string("pactl load-module module-null-sink sink_name=") + k_sink +
                  " rate=" + std::to_string(sample_rate_)) &&
          runs_ok(std::string("pactl set-default-sink ") + k_sink);
}

MonitorRecording::~MonitorRecording() {
    stop();
}

void MonitorRecording::start() {
    // Ends any earlier recorder and joins its watcher thread first, so the thread is never left
    // using a watcher that is about to be replaced.
    stop();
    std::filesystem::remove(recording_path_);
    std::vector<std::string> parec{"parec",
                                   "-d",
                                   std::string(k_sink) + ".monitor",
                                   "--format=s16le",
                                   "--rate=" + std::to_string(sample_rate_),
                                   "--channels=2",
                                   "--latency-msec=5",
                                   "--raw"};
    // Real-time where allowed, so the hog cannot make the recorder drop what the sink played.
    if (runs_ok("chrt -f 5 true")) {
        parec.insert(parec.begin(), {"chrt", "-f", "5"});
    }
    recorder_ = std::make_unique<BackgroundProcess>(parec, recording_path_);
    // No header in raw output; 4 bytes per frame matches 2 channels of s16le.
    watcher_ = std::make_unique<GrowthWatcher>(recording_path_, 0, sample_rate_, 4);
    watching_.store(true);
    // The thread uses this object's members, so stop() (also run by the destructor) joins it
    // before they go away.
    watch_thread_ = std::thread([this] {
        measure_in_real_time();
        watcher_->run(watching_);
    });
}

void MonitorRecording::stop() {
    if (recorder_) {
        sink_lead_frames_ = configured_latency_us() * sample_rate_ / 1e6; // while the monitor is recorded
    }
    // Runs after the latency read, which needs the recorder still running.
    watching_.store(false);
    if (watch_thread_.joinable()) {
        watch_thread_.join();
    }
    recorder_.reset();
}

std::vector<float> MonitorRecording::left_channel() const {
    return read_left_channel(recording_path_.c_str(), 0);
}

} // namespace klangor::bench
