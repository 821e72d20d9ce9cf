#include "record/record_sync_worker.h"

#include "platform/socket_interrupt.h"

#include <algorithm>
#include <utility>

namespace klangor {
namespace {

// With everything sent, a round every so often brings in what the practice's other computers wrote.
constexpr std::chrono::seconds k_quiet_interval{30};
constexpr std::chrono::seconds k_first_retry{5};
constexpr std::chrono::seconds k_longest_retry{300};
// A nudge waits this long, so a burst of attempts goes in one round.
constexpr std::chrono::seconds k_nudge_delay{2};

} // namespace

std::chrono::seconds sync_retry_delay(int failures) {
    if (failures <= 0) {
        return k_quiet_interval;
    }
    std::chrono::seconds delay = k_first_retry;
    for (int n = 1; n < failures && delay < k_longest_retry; ++n) {
        delay *= 2;
    }
    return std::min(delay, k_longest_retry);
}

// Shared by the GUI thread and the sync's thread; every member only under `mutex`.
struct SyncThread::Control {
    std::mutex mutex;
    std::condition_variable wake; // a nudge, the stop, the thread's end
    bool stopping = false;
    std::chrono::steady_clock::time_point stop_deadline; // set with `stopping`
    bool nudged = false;
    bool finished = false;
    SocketInterrupt server_socket; // empty while there is no server connection

    // The sync's thread: the server connection's socket, or -1 before it closes.
    void set_socket(std::intptr_t socket) {
        const std::lock_guard lock(mutex);
        server_socket = socket >= 0 ? SocketInterrupt(socket) : SocketInterrupt();
        if (stopping) {
            server_socket.interrupt(); // a connection that came about after the stop ends at once
        }
    }
    bool stop_requested() {
        const std::lock_guard lock(mutex);
        return stopping;
    }
    // Runs `report` unless the end has begun; under the lock, so the end cannot begin in between.
    void report(const std::function<void()>& report) {
        const std::lock_guard lock(mutex);
        if (!stopping) {
            report();
        }
    }
    RecordSync::Hooks with_socket(RecordSync::Hooks hooks) {
        hooks.server_socket = [this, told = std::move(hooks.server_socket)](std::intptr_t socket) {
            set_socket(socket);
            if (told) {
                told(socket);
            }
        };
        return hooks;
    }
};

SyncThread::SyncThread() : control_(std::make_shared<Control>()) {}

SyncThread::~SyncThread() {
    if (!thread_.joinable()) {
        return;
    }
    request_stop();
    std::unique_lock lock(control_->mutex);
    const bool ended =
        control_->wake.wait_until(lock, control_->stop_deadline, [this] { return control_->finished; });
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        // Safe to outlive this object: the thread holds its own share of the control and touches nothing
        // of this object's; see the class comment.
        thread_.detach();
    }
}

void SyncThread::start(std::function<void(Control&)> body) {
    thread_ = std::thread([control = control_, body = std::move(body)] {
        body(*control);
        {
            const std::lock_guard lock(control->mutex);
            control->finished = true;
        }
        control->wake.notify_all();
    });
}

void SyncThread::request_stop() {
    {
        const std::lock_guard lock(control_->mutex);
        if (control_->stopping) {
            return;
        }
        control_->stopping = true;
        control_->stop_deadline = std::chrono::steady_clock::now() + k_stop_wait;
        control_->server_socket.interrupt();
    }
    control_->wake.notify_all();
}

void SyncThread::nudge() {
    {
        const std::lock_guard lock(control_->mutex);
        control_->nudged = true;
    }
    control_->wake.notify_all();
}

RecordSyncWorker::RecordSyncWorker(QString record_path, SharedRecordConfig config, StatusHandler on_status,
                                   std::shared_ptr<SyncWaits> waits, RecordSync::Hooks hooks) {
    thread_.start([record_path = std::move(record_path), config = std::move(config),
                   on_status = std::move(on_status), waits = std::move(waits),
                   hooks = std::move(hooks)](SyncThread::Control& control) {
        RecordSync sync(record_path, config, control.with_socket(hooks));
        int failures = 0;
        while (!control.stop_requested()) {
            const RecordSync::Result result = sync.sync_once();
            const bool failed = result.status.state == SyncStatus::State::unreachable ||
                                result.status.state == SyncStatus::State::refused;
            failures = failed ? failures + 1 : 0;
            std::unique_lock lock(control.mutex);
            if (control.stopping) {
                return;
            }
            if (on_status) {
                on_status(result.status); // under the lock: never once the end has begun
            }
            // A nudge shortens the quiet wait, but not a back-off: an away server is not asked more often.
            waits->wait(lock, control.wake, sync_retry_delay(failures),
                        [&] { return control.stopping || (control.nudged && !failed); });
            if (control.stopping) {
                return;
            }
            if (control.nudged && !failed) {
                control.nudged = false;
                waits->wait(lock, control.wake, k_nudge_delay, [&] { return control.stopping; });
            }
            control.nudged = false;
        }
    });
}

SharedRecordCheck::SharedRecordCheck(SharedRecordConfig config, std::function<void(const SyncStatus&)> done) {
    thread_.start([config = std::move(config), done = std::move(done)](SyncThread::Control& control) {
        SharedRecordConfig enabled = config;
        enabled.enabled = true;
        SyncStatus status;
        {
            RecordSync sync(QString(), enabled, control.with_socket({}));
            status = sync.check_server();
        }
        control.report([&] { done(status); });
    });
}

} // namespace klangor
