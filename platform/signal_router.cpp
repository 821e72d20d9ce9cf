#include "platform/signal_router.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace klangor {
namespace {

constexpr int k_routed_signals[] = {SIGTERM, SIGINT};

// The handler can reach nothing but static storage. A lock-free atomic is safe to read there.
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void write_signal_number(int signal_number) {
    const int saved_errno = errno; // write() may change errno under the interrupted code
    const int fd = g_write_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal_number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

} // namespace

struct SignalRouter::Saved {
    int signal_number;
    struct sigaction action;
};

SignalRouter::SignalRouter(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
    int fds[2];
    // Non-blocking: a full pipe drops a signal instead of blocking the handler. Close-on-exec from the
    // start: a program started meanwhile on another thread must not inherit the pipe either.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error("signal pipe");
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    int expected = -1;
    if (!g_write_fd.compare_exchange_strong(expected, write_fd_, std::memory_order_relaxed)) {
        ::close(read_fd_);
        ::close(write_fd_);
        throw std::logic_error("only one SignalRouter at a time");
    }

    notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { read_pipe(); });

    for (const int signal_number : k_routed_signals) {
        auto saved = std::make_unique<Saved>();
        saved->signal_number = signal_number;
        ::sigaction(signal_number, nullptr, &saved->action);
        if (saved->action.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction routed {};
        routed.sa_handler = write_signal_number;
        sigemptyset(&routed.sa_mask);
        routed.sa_flags = SA_RESTART; // other system calls of the program go on undisturbed
        ::sigaction(signal_number, &routed, nullptr);
        routed_.push_back(signal_number);
        saved_.push_back(std::move(saved));
    }
}

SignalRouter::~SignalRouter() {
    for (const auto& saved : saved_) {
        ::sigaction(saved->signal_number, &saved->action, nullptr);
    }
    notifier_.reset();
    g_write_fd.store(-1, std::memory_order_relaxed);
    ::close(read_fd_);
    ::close(write_fd_);
}

void SignalRouter::restore(int signal_number) {
    for (const auto& saved : saved_) {
        if (saved->signal_number == signal_number) {
            ::sigaction(signal_number, &saved->action, nullptr);
        }
    }
}

void SignalRouter::read_pipe() {
    unsigned char buffer[16];
    for (;;) {
        const ssize_t count = ::read(read_fd_, buffer, sizeof buffer);
        if (count <= 0) {
            return; // empty (EAGAIN) or closed
        }
        for (ssize_t i = 0; i < count; ++i) {
            restore(buffer[i]);
            if (on_signal_) {
                on_signal_(buffer[i]);
            }
        }
    }
}

} // namespace klangor
