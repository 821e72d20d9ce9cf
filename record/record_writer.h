#pragma once

#include "record/record_item.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

class QSqlDatabase;

namespace klangor {

// Why a write failed, from SQLite's result code: most failures pass (the other program or a backup holds
// the write lock, the disk is full, a network folder answers with an I/O error), and the write is tried
// again. Only a row SQLite refuses for what it holds cannot pass.
enum class WriteFailure { may_pass, refused };
WriteFailure classify_write_failure(int sqlite_result_code);

// A session whose child was gone when its rows were written (the other program deleted the child): its
// rows went to "Ohne Namen" instead.
struct ChildGone {
    ChildRef child;
    std::int64_t default_child_id = 0;
    QString default_child_uuid;
};

// Where a test's fault strikes a write: before it begins, or after its commit (its outcome then unclear).
enum class RecordFaultPoint { before_write, after_commit };

// How the record thread tries and tries again.
struct RecordWritingOptions {
    std::chrono::milliseconds first_retry{100}; // the wait after the first failure; it doubles
    std::chrono::milliseconds longest_retry{2000};
    // Writing counts as stopped (and the adult is told) once it has failed for this long.
    std::chrono::milliseconds notice_after{2000};
    // SQLite's own wait for the write lock on each try. Short: the retries do the longer waiting,
    // and the end of the program cannot wait longer than this for a last try.
    std::chrono::milliseconds busy_wait{100};
    // Tests only: called on the record thread at `point` of every write with its connection; a non-zero
    // result fails the write there as if SQLite had answered with that result code.
    std::function<int(RecordFaultPoint point, QSqlDatabase& db)> fault{};
};

// What the record thread tells, called on the owner thread from its event loop; each may be left empty.
struct RecordWritingHandlers {
    std::function<void()> written{}; // rows reached the file
    std::function<void()> stopped{}; // writing has failed for notice_after
    std::function<void()> resumed{}; // it works again after stopped()
    std::function<void(const ChildGone&)> child_gone{};
    std::function<void(const QString& aside)> journal_set_aside{}; // a journal could not be read whole
};

// Writes the program's answers to the record on a thread of its own, with its own connection, so that the
// GUI thread never waits for the disk. What it is handed waits in memory, in order, until it is in the
// file: a failure that may pass is tried again after a growing wait, and at the end what still waits goes
// into a journal beside the record (see record_journal.h), which the next start adds. The journals found
// when it starts are added first.
//
// Threads: the owner (the thread that made it, the GUI thread in the programs) calls every public function
// and receives the handlers, from its event loop. The record thread alone touches its connection, the
// redirections and the failure count. Both touch Shared, under its mutex only; the record thread never
// holds it while SQLite works, so queue() never waits for the disk.
class RecordWriter {
public:
    using FaultPoint = RecordFaultPoint;
    using Options = RecordWritingOptions;
    using Handlers = RecordWritingHandlers;

    // Starts the record thread on the record at `path`, which the owner has opened and brought up to date.
    RecordWriter(QString path, Handlers handlers, Options options = {});
    // finish(), if not called yet.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Hands `item` to the record thread. Waits for no disk; after finish() the item is dropped.
    void queue(RecordItem item);
    // Tries now what waits and waits at most `limit` for it to be written, or for a try to fail. True when
    // nothing waits. For the reads the adult asks for, never while a pattern plays.
    bool wait_until_written(std::chrono::milliseconds limit);
    // The child was deleted in this program: what still waits of it is dropped, and a row of it that was
    // being written when it went is dropped too rather than moved to "Ohne Namen".
    void forget_child(const ChildRef& child);
    // Items handed over and not yet in the file.
    std::size_t waiting() const;

    void set_child_gone_handler(std::function<void(const ChildGone&)> handler) {
        handlers_.child_gone = std::move(handler);
    }
    void set_written_handler(std::function<void()> handler) { handlers_.written = std::move(handler); }

    // Ends the record thread within `limit`: it tries once more what waits, and what is still not written
    // then goes into a journal. A thread stuck in the disk longer is left to end on its own. Calls
    // Handlers::written when the last try wrote rows. No handler is called after this returns.
    void finish(std::chrono::milliseconds limit = std::chrono::milliseconds(400));

    struct Shared;

private:
    Handlers handlers_;
    // Receives what the record thread tells, on the owner thread; gone before the thread could post more.
    QObject receiver_;
    std::shared_ptr<Shared> shared_; // also held by the record thread, which may outlive this object
    std::thread thread_;             // last: starts once everything above is ready
};

} // namespace klangor
