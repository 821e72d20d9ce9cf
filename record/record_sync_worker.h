#pragma once

#include "record/record_sync.h"
#include "record/shared_record_config.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace klangor {

// How long to wait before the next round after `failures` failed rounds in a row: 5 s doubling up to 5 min.
std::chrono::seconds sync_retry_delay(int failures);

// Runs RecordSync rounds on its own thread: every little while when all is well, sooner when nudged, and
// backing off while the server is away. Nothing it does can hold up the GUI thread beyond SQLite's own
// short write lock. Constructed, nudged and destroyed on the GUI thread.
class RecordSyncWorker {
public:
    // Called on the worker's thread after every round; the receiver hands it to its own thread.
    using StatusHandler = std::function<void(const SyncStatus&)>;

    RecordSyncWorker(QString record_path, SharedRecordConfig config, StatusHandler on_status);
    // Waits for a running round to end (a connection attempt gives up after a few seconds).
    ~RecordSyncWorker();
    RecordSyncWorker(const RecordSyncWorker&) = delete;
    RecordSyncWorker& operator=(const RecordSyncWorker&) = delete;

    // Something new was written: start a round soon rather than at the next regular one.
    void nudge();

private:
    void run();

    QString record_path_;
    SharedRecordConfig config_;
    StatusHandler on_status_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by mutex_
    bool nudged_ = false;   // guarded by mutex_
    std::thread thread_;    // last: starts once everything above is ready
};

} // namespace klangor
