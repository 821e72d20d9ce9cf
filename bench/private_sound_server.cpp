#include "bench/private_sound_server.h"

#include <csignal>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace klangor::bench {

namespace {

constexpr const char* k_sink = "klangor_bench";
constexpr int k_frame_bytes = 4; // signed 16-bit stereo

bool runs_ok(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives the threads of `pid` whose name begins with `name` the round-robin real-time priority a sound
// server takes for a card's thread (PulseAudio's default 5). The pipe sink does not ask for it itself, as a
// card's sink does: left at ordinary priority, a busy machine made it, not the program, fall behind.
// Returns how many threads it raised.
int raise_threads(pid_t pid, const std::string& name) {
    int raised = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm.rfind(name, 0) != 0) {
            continue;
        }
        sched_param parameters{};
        parameters.sched_priority = 5;
        const auto thread_id = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (sched_setscheduler(thread_id, SCHED_RR, &parameters) == 0) {
            ++raised;
        }
    }
    return raised;
}

// True when a thread of `pid` runs at a real-time priority.
bool has_realtime_thread(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // PipeWire's threads carry SCHED_RESET_ON_FORK beside their policy.
        const int policy =
            sched_getscheduler(static_cast<pid_t>(std::stol(task.path().filename().string()))) &
            ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            return true;
        }
    }
    return false;
}

} // namespace

PrivateSoundServer::PrivateSoundServer(Kind kind) : kind_(kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "klangor_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem_ = "no temporary folder";
        return;
    }
    folder_ = pattern;
    std::filesystem::create_directory(folder_ + "/run");
    std::filesystem::permissions(folder_ + "/run", std::filesystem::perms::owner_all);
    // Every client of this process and of the programs started here finds this server only.
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PIPEWIRE_REMOTE");
    ok_ = kind == Kind::pipewire ? start_pipewire() : start_pulseaudio();
    if (!ok_) {
        return;
    }
    setenv("PULSE_SINK", k_sink, 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    // The reader runs with real-time priority where allowed, so a busy machine cannot make the sink wait.
    reader_ =
        std::make_unique<StampedFifoReader>(folder_ + "/sink.fifo", file("captured.raw"), k_frame_bytes);
}

PrivateSoundServer::~PrivateSoundServer() {
    stop_recording();
    while (!processes_.empty()) {
        processes_.pop_back();
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void PrivateSoundServer::stop_recording() {
    if (!reader_) {
        return;
    }
    reader_->stop();
    std::vector<LostTime> lost;
    // PulseAudio's pipe sink keeps the system clock's pace by itself, writing more after a late wake-up.
    if (kind_ == Kind::pipewire) {
        lost = find_lost_time(reader_->chunks(), 48000);
    }
    time_losses_ = static_cast<int>(lost.size());
    if (std::getenv("KLANGOR_BENCH_DETAIL") != nullptr) {
        long long frames = 0;
        std::size_t chunk = 0;
        for (const LostTime& loss : lost) {
            for (; chunk < loss.chunk; ++chunk) {
                frames += reader_->chunks()[chunk].frames;
            }
            std::fprintf(stderr, "sink lost %lld frames before %.3f s of the recording\n", loss.frames,
                         static_cast<double>(frames) / 48000.0);
            frames += loss.frames;
        }
    }
    arrivals_ = reader_->chunks();
    frames_put_back_ =
        restore_lost_time(file("captured.raw"), recording_path(), k_frame_bytes, reader_->chunks(), lost);
    reader_.reset();
}

bool PrivateSoundServer::wait_for(const std::string& path) const {
    for (int tries = 0; tries < 100; ++tries) {
        if (std::filesystem::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool PrivateSoundServer::load_pipe_sink(const std::string& extra_arguments) {
    const std::string load = std::string("pactl load-module module-pipe-sink sink_name=") + k_sink +
                             " file=" + folder_ + "/sink.fifo format=s16le rate=48000 channels=2 " +
                             extra_arguments;
    if (!runs_ok(load) || !runs_ok(std::string("pactl set-default-sink ") + k_sink)) {
        problem_ = "the pipe sink cannot be loaded (pactl from pulseaudio-utils)";
        return false;
    }
    return true;
}

bool PrivateSoundServer::start_pulseaudio() {
    processes_.push_back(std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--load=module-native-protocol-unix"}));
    if (!processes_.back()->running() || !wait_for(folder_ + "/run/pulse/native")) {
        problem_ = "PulseAudio does not start (install pulseaudio)";
        return false;
    }
    // Paced by the system clock like a card, not by how fast the reader reads.
    if (!load_pipe_sink("use_system_clock_for_timing=yes")) {
        return false;
    }
    sink_realtime_ = raise_threads(processes_.back()->pid(), "pipe-sink") > 0;
    return true;
}

pid_t PrivateSoundServer::server_pid() const {
    return kind_ == Kind::pulseaudio && !processes_.empty() ? processes_.back()->pid() : -1;
}

void PrivateSoundServer::crash() {
    if (kind_ != Kind::pulseaudio || processes_.empty()) {
        return;
    }
    kill(processes_.back()->pid(), SIGKILL);
    processes_.pop_back();
    // A killed server leaves its socket behind; the next one is ready when it is there again.
    std::error_code ignored;
    std::filesystem::remove(folder_ + "/run/pulse/native", ignored);
}

bool PrivateSoundServer::restart() {
    if (kind_ != Kind::pulseaudio) {
        return false;
    }
    crash();
    ok_ = start_pulseaudio();
    return ok_;
}

bool PrivateSoundServer::start_pipewire() {
    const std::string bus = "unix:path=" + folder_ + "/bus";
    processes_.push_back(std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}));
    if (!wait_for(folder_ + "/bus")) {
        problem_ = "no session bus (install dbus-daemon)";
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    write_pipewire_sink_config();
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    processes_.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string>{"pipewire"}));
    if (!wait_for(folder_ + "/run/pipewire-0")) {
        problem_ = "PipeWire does not start (install pipewire)";
        return false;
    }
    processes_.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string>{"wireplumber"}));
    processes_.push_back(std::make_unique<BackgroundProcess>(std::vector<std::string>{"pipewire-pulse"}));
    if (!wait_for(folder_ + "/run/pulse/native")) {
        problem_ = "PipeWire's PulseAudio layer does not start (install pipewire-pulse, wireplumber)";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // wireplumber takes the graph over
    if (!runs_ok(std::string("pactl set-default-sink ") + k_sink)) {
        problem_ = "PipeWire has no pipe sink (libpipewire-module-pipe-tunnel)";
        return false;
    }
    sink_realtime_ = has_realtime_thread(processes_[1]->pid());
    return true;
}

void PrivateSoundServer::write_pipewire_sink_config() const {
    // The sink inside the server: it runs in the graph's own cycle, on the thread of the timer that
    // paces the graph.
    const std::string folder = folder_ + "/config/pipewire/pipewire.conf.d";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/klangor-sink.conf")
        << "context.modules = [ { name = libpipewire-module-pipe-tunnel args = { tunnel.mode = sink "
           "pipe.filename = \""
        << folder_ << "/sink.fifo\" audio.format = S16LE audio.rate = 48000 audio.channels = 2 "
        << "audio.position = [ FL FR ] node.name = " << k_sink << " node.description = " << k_sink
        << " } } ]\n";
}

} // namespace klangor::bench
