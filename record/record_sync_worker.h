#pragma once

#include "record/record_sync.h"
#include "record/shared_record_config.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace klangor {

// How long to wait before the next round after `failures` failed rounds in a row: 5 s doubling up to 5 min;
// with none failed, the quiet interval in which the practice's other computers' rows come in.
std::chrono::seconds sync_retry_delay(int failures);

// How the sync's thread waits between rounds: on the real clock in the program, at a test's word in
// tests. Called on the sync's thread with `lock` held; returns once `ready()` holds or `delay` has passed.
// A nudge or a stop notifies `wake`.
class SyncWaits {
public:
    virtual ~SyncWaits() = default;
    virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                      std::chrono::milliseconds delay, const std::function<bool()>& ready) = 0;
};

// The real clock's waits.
class SyncWaitsSteady final : public SyncWaits {
public:
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
              std::chrono::milliseconds delay, const std::function<bool()>& ready) override {
        wake.wait_for(lock, delay, ready);
    }
};

// A thread that talks to the practice's server, and its end. The thread owns its RecordSync, and with it
// both connections, and its body's copies of the path, the configuration and the receiver of results.
// What it shares with the GUI thread is one Control (record_sync_worker.cpp), owned jointly by this object
// and the thread and touched only under its mutex: the stop and nudge flags, the stop's deadline, whether
// the thread has finished, and a second handle on the server connection's socket. Results are handed to
// their receiver under that mutex too, and only while no stop was requested.
//
// The end never waits long on the GUI thread: it shuts that socket down, which breaks off a statement
// waiting on a server that stopped answering (frozen, or gone behind a switch) at once, and waits at most
// k_stop_wait for the thread. A thread still busy after that (inside libpq's connect, which nothing can
// break off, or SQLite's wait for the program's own write) is detached: it holds its own share of the
// state, reports nothing more, starts no further round, and ends when the call it is in returns. A round
// broken off leaves nothing half-done: each batch is one transaction on each side and is marked sent here
// only after the server committed it, so what was not sent goes next time, and what the server committed
// but this computer did not mark is sent again and kept once (by each row's UUID).
// One gap remains: a thread detached at the program's end may still be inside that call while the
// process exits; should the call return within the moment the exit destroys Qt's SQL connection registry,
// the thread would touch it on its way out.
class SyncThread {
public:
    static constexpr std::chrono::milliseconds k_stop_wait{500};

    SyncThread();
    // Stops the thread as above; returns within k_stop_wait of the first request_stop() or of now.
    ~SyncThread();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    struct Control; // what the thread's body is given; record_sync_worker.cpp
    void start(std::function<void(Control&)> body);
    void nudge();
    // Begins the end without waiting, so that several threads' ends can run at once.
    void request_stop();

private:
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

// Runs RecordSync rounds on its own thread: every little while when all is well, sooner when nudged, and
// backing off while the server is away. Constructed, nudged and destroyed on the GUI thread, none of which
// waits for the server; see SyncThread for the end.
class RecordSyncWorker {
public:
    // Called on the worker's thread after every round, never after the worker's end has begun; the
    // receiver hands it to its own thread.
    using StatusHandler = std::function<void(const SyncStatus&)>;

    RecordSyncWorker(QString record_path, SharedRecordConfig config, StatusHandler on_status,
                     std::shared_ptr<SyncWaits> waits = std::make_shared<SyncWaitsSteady>(),
                     RecordSync::Hooks hooks = {});
    ~RecordSyncWorker() = default;
    RecordSyncWorker(const RecordSyncWorker&) = delete;
    RecordSyncWorker& operator=(const RecordSyncWorker&) = delete;

    // Something new was written: start a round soon rather than at the next regular one.
    void nudge() { thread_.nudge(); }
    void request_stop() { thread_.request_stop(); }

private:
    SyncThread thread_;
};

// "Verbindung testen": connects once and checks the server's schema on a thread of its own, and hands
// the result to `done` on that thread, unless the check is destroyed first. Destroyed without waiting
// longer than SyncThread::k_stop_wait, like the worker.
class SharedRecordCheck {
public:
    SharedRecordCheck(SharedRecordConfig config, std::function<void(const SyncStatus&)> done);
    void request_stop() { thread_.request_stop(); }

private:
    SyncThread thread_;
};

} // namespace klangor
