#pragma once

// A sound server of its own for a benchmark, in a temporary folder: PulseAudio, or PipeWire with its
// session bus, wireplumber and its PulseAudio layer. Its default sink is a pipe sink paced by the system
// clock, read by a real-time reader into a file (recorders on the server's own monitor drop blocks under
// PipeWire). Under PipeWire the sink runs inside the server, on the thread that paces the graph, as a
// card's does: loaded through the pulse layer it ran in that layer's process and lost or added whole
// cycles of its own. Two benchmarks at once each have their own.

#include "bench/background_process.h"
#include "bench/stamped_fifo_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace klangor::bench {

class PrivateSoundServer {
public:
    enum class Kind { pulseaudio, pipewire };

    // Starts the server and points this process's sound clients at it (XDG_RUNTIME_DIR and friends).
    explicit PrivateSoundServer(Kind kind);
    // Stops the server and the reader and removes the folder.
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ok() const { return ok_; }
    // What went wrong when not ok, in a line.
    const std::string& problem() const { return problem_; }
    const char* name() const {
        return kind_ == Kind::pipewire ? "PipeWire 0.3 (own stream or pulse layer)" : "PulseAudio";
    }
    // Raw signed 16-bit stereo at 48 kHz, as a card would have played it: under PipeWire with the time
    // the sink's timer lost put back as silence. Complete once stop_recording returned.
    std::string recording_path() const { return folder_ + "/recording.raw"; }
    // A file in the server's folder for the benchmark's own use.
    std::string file(const std::string& name) const { return folder_ + "/" + name; }
    void stop_recording();
    // When each piece of the recording arrived from the sink; complete once stop_recording returned.
    const std::vector<ArrivedChunk>& arrivals() const { return arrivals_; }
    // PulseAudio only: the server's process, to freeze with SIGSTOP as a hung server would be.
    pid_t server_pid() const;
    // PulseAudio only: kills the server at once, as a crash does. The recording goes on (silence).
    void crash();
    // PulseAudio only: starts it again on the same socket and pipe sink; false when it does not come.
    bool restart();
    // The sink's own thread runs at real-time priority, as a card's does on a desktop.
    bool sink_realtime() const { return sink_realtime_; }
    // Time the sink's timer lost, put back into the recording: how often and how many frames in all.
    int time_losses() const { return time_losses_; }
    long long frames_put_back() const { return frames_put_back_; }

private:
    bool start_pulseaudio();
    bool start_pipewire();
    bool wait_for(const std::string& path) const;
    bool load_pipe_sink(const std::string& extra_arguments);
    void write_pipewire_sink_config() const;

    Kind kind_;
    std::string folder_;
    bool ok_ = false;
    bool sink_realtime_ = false;
    std::string problem_;
    std::vector<std::unique_ptr<BackgroundProcess>> processes_; // stopped last to first
    std::unique_ptr<StampedFifoReader> reader_;
    std::vector<ArrivedChunk> arrivals_;
    int time_losses_ = 0;
    long long frames_put_back_ = 0;
};

} // namespace klangor::bench
