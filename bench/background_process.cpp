/*
 * Starts helper programs and a CPU load for the benchmarks. BackgroundProcess spawns a program
 * found on PATH with stdout sent to a given file or /dev/null, stderr discarded and an empty
 * signal mask. It stops the program with SIGCONT and SIGTERM, waits up to 3 s, and only then kills
 * and reaps it. CpuHog keeps two CPUs busy, preferring stress-ng and falling back to two forked
 * spinning children, and on destruction stops stress-ng or kills and reaps the spinners.
 */
#include "bench/background_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace klangor::bench {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& stdout_path) {
    // The pointers refer into the caller's strings, which outlive the spawn call; posix_spawnp
    // does not write through them.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = stdout_path.empty() ? "/dev/null" : stdout_path;
    // O_TRUNC makes each run start with an empty output file, which a growth watcher counting from
    // size 0 relies on.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A benchmark may block its termination signals to handle them on a thread; its programs must not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // pid_ is assigned only on success, so a failed spawn leaves it unchanged.
    if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

void BackgroundProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    // SIGCONT comes first so a stopped process can act on SIGTERM.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    // When the process exits in time, wait_for_exit has already reaped it and cleared pid_.
    if (!wait_for_exit(3.0)) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

bool BackgroundProcess::wait_for_exit(double seconds) {
    if (pid_ <= 0) {
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        // Polls with WNOHANG every 5 ms instead of blocking, so the wait has a time limit.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

CpuHog::CpuHog(int seconds) {
    stress_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"stress-ng", "--cpu", "2", "--timeout", std::to_string(seconds) + "s"});
    if (stress_->running()) {
        how_ = "stress-ng --cpu 2";
        usleep(300000); // let its workers start
        return;
    }
    stress_.reset();
    how_ = "two spinning processes";
    for (int i = 0; i < 2; ++i) {
        // The child never returns from the loop; the alarm's SIGALRM ends it after the given
        // seconds.
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(static_cast<unsigned>(seconds)); // bounded even if the benchmark dies
            std::atomic<unsigned long> spins{0};
            for (;;) {
                spins.fetch_add(1, std::memory_order_relaxed); // only burns time
            }
        }
        if (pid > 0) {
            spinners_.push_back(pid);
        }
    }
}

CpuHog::~CpuHog() {
    // Resetting runs BackgroundProcess's destructor, which stops stress-ng.
    stress_.reset();
    for (const pid_t pid : spinners_) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

} // namespace klangor::bench
