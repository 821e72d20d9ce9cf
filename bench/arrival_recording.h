#pragma once

// What a listener hears through a PulseAudio server, on the benchmark's steady clock: a private server
// with a null sink, its monitor recorded by parec, and each growth of the recording stamped as it
// arrives. The null sink plays by its own clock; it renders each block when the previous one has been
// played, and the monitor passes the block on at once, so a block arrives as its first frame is heard
// and the last frame that arrived is heard one sink block after its arrival. The fastest
// arrival near it tells, since a late arrival only says the recorder was held up.

#include "bench/background_process.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace klangor::bench {

// Seconds on std::chrono::steady_clock.
double steady_now_s();

// Runs the calling thread at a low real-time priority where allowed, so a CPU hog cannot make a
// measuring thread look late.
void measure_in_real_time();

// Notes when a growing file reached each size: (time s, frames after the header).
class GrowthWatcher {
public:
    GrowthWatcher(std::string path, std::size_t header_bytes, int sample_rate, int frame_bytes);

    // Looks every 0.5 ms until `running` turns false.
    void run(const std::atomic<bool>& running);

    // When `frame` was heard: `lead` frames before the end of what was there, at the fastest arrival
    // within 3 s of it.
    std::optional<double> heard_s(double frame, double lead) const;
    // The frame heard at `time_s`, roughly (from the fastest arrival overall).
    std::optional<double> frame_at(double time_s, double lead) const;

private:
    std::string path_;
    std::size_t header_bytes_;
    int sample_rate_;
    int frame_bytes_;
    std::vector<std::pair<double, double>> growth_;
};

// A private PulseAudio server in `folder` (this process's sound clients and the programs it starts find
// it alone) with a null sink as the default, and its monitor recorded while this object lives.
class MonitorRecording {
public:
    MonitorRecording(const std::string& folder, int sample_rate);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool ok() const { return ok_; }
    // Starts recording (replacing an earlier recording) and watching it grow.
    void start();
    // Stops recording; the arrivals stay for heard_s/frame_at.
    void stop();
    const GrowthWatcher& arrivals() const { return *watcher_; }
    // How many frames the null sink renders ahead of its clock while recorded (the latency it was
    // configured with), as measured at stop(): the `lead` for arrivals().
    double sink_lead_frames() const { return sink_lead_frames_; }
    // The left channel as recorded (raw signed 16-bit stereo), complete after stop().
    std::vector<float> left_channel() const;

private:
    std::string folder_;
    std::string recording_path_;
    int sample_rate_;
    bool ok_ = false;
    double sink_lead_frames_ = 0.0;
    std::unique_ptr<BackgroundProcess> server_;
    std::unique_ptr<BackgroundProcess> recorder_;
    std::unique_ptr<GrowthWatcher> watcher_;
    std::atomic<bool> watching_{false};
    std::thread watch_thread_;
};

} // namespace klangor::bench
