#pragma once

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace klangor {

// Turns SIGTERM and SIGINT into a call on the GUI thread, so a logout, a shutdown or Ctrl+C end the
// program in its orderly way. The handler itself only writes the signal number into a pipe; a socket
// notifier reads it in the event loop. A signal that was ignored when the router was made stays
// ignored (a program started with nohup). Once a signal has been routed, that signal gets its earlier
// handling back, so a second one still ends a program whose orderly end hangs. At most one router
// exists at a time. GUI thread only (constructor, destructor and callback).
class SignalRouter {
public:
    // `on_signal` receives the signal number. Needs a running Qt event loop to be called.
    explicit SignalRouter(std::function<void(int signal_number)> on_signal);
    ~SignalRouter();
    SignalRouter(const SignalRouter&) = delete;
    SignalRouter& operator=(const SignalRouter&) = delete;

    // The signals this router took over (those not ignored at construction).
    const std::vector<int>& routed_signals() const { return routed_; }

private:
    void read_pipe();
    void restore(int signal_number);

    struct Saved;
    std::function<void(int)> on_signal_;
    int read_fd_ = -1;
    int write_fd_ = -1;
    std::vector<int> routed_;
    std::vector<std::unique_ptr<Saved>> saved_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace klangor
