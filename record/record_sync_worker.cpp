#include "record/record_sync_worker.h"

#include <algorithm>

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

RecordSyncWorker::RecordSyncWorker(QString record_path, SharedRecordConfig config, StatusHandler on_status)
    : record_path_(std::move(record_path)), config_(std::move(config)), on_status_(std::move(on_status)),
      thread_([this] { run(); }) {}

RecordSyncWorker::~RecordSyncWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RecordSyncWorker::nudge() {
    {
        const std::lock_guard lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

void RecordSyncWorker::run() {
    RecordSync sync(record_path_, config_);
    int failures = 0;
    for (;;) {
        const RecordSync::Result result = sync.sync_once();
        const bool failed = result.status.state == SyncStatus::State::unreachable ||
                            result.status.state == SyncStatus::State::refused;
        failures = failed ? failures + 1 : 0;
        if (on_status_) {
            on_status_(result.status);
        }
        std::unique_lock lock(mutex_);
        const auto next = std::chrono::steady_clock::now() + sync_retry_delay(failures);
        // A nudge shortens the quiet wait, but not a back-off: an away server is not asked more often.
        wake_.wait_until(lock, next, [&] { return stopping_ || (nudged_ && !failed); });
        if (stopping_) {
            return;
        }
        if (nudged_ && !failed) {
            nudged_ = false;
            wake_.wait_for(lock, k_nudge_delay, [&] { return stopping_; });
            if (stopping_) {
                return;
            }
        }
        nudged_ = false;
    }
}

} // namespace klangor
