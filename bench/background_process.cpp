#include "bench/background_process.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace klangor::bench {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& stdout_path) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = stdout_path.empty() ? "/dev/null" : stdout_path;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

void BackgroundProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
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
    stress_.reset();
    for (const pid_t pid : spinners_) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

} // namespace klangor::bench
