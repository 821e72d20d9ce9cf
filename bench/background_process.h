#pragma once

// Programs the benchmarks start beside themselves: a CPU hog, a sound server, a recorder.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace klangor::bench {

// A program running in the background until this object goes (then SIGTERM and reaped).
class BackgroundProcess {
public:
    // Starts `argv` (looked up on PATH) with its standard output into `stdout_path` (empty: /dev/null).
    explicit BackgroundProcess(const std::vector<std::string>& argv, const std::string& stdout_path = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // Its process id; -1 when it did not start or has been stopped.
    pid_t pid() const { return pid_; }
    // Ends it now: SIGCONT (a frozen one ends too), SIGTERM, and SIGKILL if it is not gone within 3 s.
    void stop();
    // Waits up to `seconds` for it to end by itself; true (and reaped) when it did.
    bool wait_for_exit(double seconds);

private:
    pid_t pid_ = -1;
};

// Keeps both cores busy, as a child's computer with a browser and updates running would be: stress-ng
// with one worker per core, bounded to `seconds`, or two spinning child processes where it is missing.
class CpuHog {
public:
    explicit CpuHog(int seconds);
    ~CpuHog();
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;
    const char* how() const { return how_; }

private:
    std::vector<pid_t> spinners_;
    std::unique_ptr<BackgroundProcess> stress_;
    const char* how_ = "";
};

} // namespace klangor::bench
