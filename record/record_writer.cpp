#include "record/record_writer.h"

#include "record/record_journal.h"
#include "record/training_record.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace klangor {
namespace {

// SQLite's primary result codes for a row that cannot go in as it is, however often it is tried.
constexpr int k_sqlite_toobig = 18;
constexpr int k_sqlite_constraint = 19;
constexpr int k_sqlite_mismatch = 20;
constexpr int k_sqlite_range = 25;
// Two programs take turns at the write lock: the connection is kept while only that is the matter.
constexpr int k_sqlite_busy = 5;
constexpr int k_sqlite_locked = 6;

// Items written in one transaction, so that a backlog costs one sync of the disk, not one per answer.
constexpr std::size_t k_batch_items = 256;

using Clock = std::chrono::steady_clock;
using Handlers = RecordWriter::Handlers;

struct Queued {
    std::uint64_t number = 0; // names the item while the record thread writes a copy of it
    RecordItem item;
};

// A failed statement, with SQLite's result code (-1 when Qt gave none).
struct SqlFailure {
    int code = -1;
};

int result_code(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : -1;
}

QVariant int64_value(std::int64_t value) {
    return QVariant::fromValue<qint64>(value);
}

QVariant optional_value(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

// Whether `child` is the deleted child `erased`, matched by what names it for good: its UUID, or, for a
// child without one, its row id.
bool same_child(const ChildRef& child, const ChildRef& erased) {
    if (!erased.uuid.isEmpty()) {
        return child.uuid == erased.uuid;
    }
    return erased.id != 0 && child.uuid.isEmpty() && child.id == erased.id;
}

} // namespace

WriteFailure classify_write_failure(int sqlite_result_code) {
    switch (sqlite_result_code & 0xff) {
    case k_sqlite_toobig:
    case k_sqlite_constraint:
    case k_sqlite_mismatch:
    case k_sqlite_range:
        return WriteFailure::refused;
    default:
        return WriteFailure::may_pass;
    }
}

struct RecordWriter::Shared {
    // Read-only once the thread runs.
    QString path;
    Options options;

    std::mutex mutex;
    std::condition_variable wake;     // the record thread waits on it for items, a try or the end
    std::condition_variable progress; // the owner waits on it for writes, failures and the thread's end
    std::deque<Queued> queue;         // guarded by mutex
    std::uint64_t next_number = 0;    // guarded by mutex
    std::vector<ChildRef> erased;     // guarded by mutex
    QStringList journals;             // guarded by mutex: read at the start, not yet all written
    bool journals_read = false;       // guarded by mutex: their items are in the queue
    std::uint64_t failed_tries = 0;   // guarded by mutex
    bool try_now = false;             // guarded by mutex
    bool stopping = false;            // guarded by mutex
    bool abandoned = false;           // guarded by mutex: the owner stopped waiting for the last try
    bool wrote_at_end = false;        // guarded by mutex
    bool thread_done = false;         // guarded by mutex
    // Guarded by mutex: hands a handler call to the owner thread; empty once the owner no longer listens.
    std::function<void(std::function<void(Handlers&)>)> post;

    void tell(std::function<void(Handlers&)> call) {
        if (post) {
            post(std::move(call));
        }
    }
};

namespace {

// Everything the record thread alone touches: its connection, the sessions it moved and how long writing
// has failed.
class RecordThread {
public:
    explicit RecordThread(std::shared_ptr<RecordWriter::Shared> shared)
        : shared_(std::move(shared)),
          connection_(
              QStringLiteral("klangor-record-writer-%1").arg(reinterpret_cast<quintptr>(shared_.get()))) {}

    void run();

private:
    struct Outcome {
        enum class Result { written, refused, failed } result = Result::written;
        int code = 0;
        std::size_t refused_item = 0;
        bool wrote = false;
        std::vector<ChildGone> gone{};
    };

    // What one transaction changes of the thread's own state; kept only when it commits.
    struct Staged {
        std::map<QString, QString> moved_sessions;
        std::vector<ChildGone> gone;
        std::vector<ChildRef> erased;
        bool wrote = false;
    };

    void add_journals();
    Outcome write(const std::vector<Queued>& batch);
    void apply(const std::vector<Queued>& batch, const Outcome& outcome);
    void write_item(const RecordItem& item, Staged& staged);
    void start_session(const RecordItem& item, Staged& staged);
    void add_attempt(const RecordItem& item, Staged& staged);
    void update_session(const RecordItem& item, Staged& staged);
    std::optional<std::int64_t> child_row(const ChildRef& child);
    std::int64_t default_child(ChildGone& gone);
    void moved_to_default(const ChildRef& child, Staged& staged, std::int64_t& child_id);
    std::optional<std::int64_t> session_row(const QString& uuid);
    bool attempt_exists(const QString& uuid);
    QString current_session(const QString& uuid, const Staged& staged) const;
    bool erased(const ChildRef& child, const Staged& staged) const;

    QSqlDatabase database() const { return QSqlDatabase::database(connection_, false); }
    void open();
    void close();
    void exec(QSqlQuery& query) const;
    void exec(const QString& statement) const;
    void check_fault(RecordWriter::FaultPoint point);
    std::chrono::milliseconds retry_delay() const;

    std::shared_ptr<RecordWriter::Shared> shared_;
    QString connection_;
    std::map<QString, QString> moved_sessions_; // session → the "Ohne Namen" session its rows went to
    int failures_ = 0;                          // tries failed in a row
    Clock::time_point failing_since_;
    Clock::time_point retry_at_;
    bool stop_told_ = false;
};

void RecordThread::run() {
    add_journals();
    bool last_try = false;
    while (true) {
        std::vector<Queued> batch;
        {
            std::unique_lock lock(shared_->mutex);
            if (failures_ > 0) {
                shared_->wake.wait_until(lock, retry_at_,
                                         [this] { return shared_->stopping || shared_->try_now; });
            } else {
                shared_->wake.wait(lock, [this] {
                    return shared_->stopping || shared_->try_now || !shared_->queue.empty();
                });
            }
            shared_->try_now = false;
            // At the end one more try of everything, failing or not; then what is left goes to a journal.
            last_try = shared_->stopping;
            if (shared_->queue.empty() || shared_->abandoned) {
                if (last_try) {
                    break;
                }
                failures_ = 0; // what failed was dropped with its child: nothing is owed
                shared_->progress.notify_all();
                continue;
            }
            const std::size_t count = std::min(shared_->queue.size(), k_batch_items);
            batch.assign(shared_->queue.begin(), shared_->queue.begin() + static_cast<std::ptrdiff_t>(count));
        }
        const Outcome outcome = write(batch);
        apply(batch, outcome);
        if (last_try && outcome.result == Outcome::Result::failed) {
            break;
        }
    }
    close();
    QSqlDatabase::removeDatabase(connection_);
    std::lock_guard lock(shared_->mutex);
    shared_->thread_done = true;
    shared_->progress.notify_all();
}

void RecordThread::add_journals() {
    JournalContents contents = read_journals(shared_->path);
    std::lock_guard lock(shared_->mutex);
    // Older than anything handed over in this run; their order among themselves is kept.
    for (auto item = contents.items.rbegin(); item != contents.items.rend(); ++item) {
        shared_->queue.push_front({shared_->next_number++, std::move(*item)});
    }
    shared_->journals = contents.files;
    shared_->journals_read = true;
    shared_->progress.notify_all();
    for (const QString& aside : contents.set_aside) {
        shared_->tell([aside](Handlers& handlers) {
            if (handlers.journal_set_aside) {
                handlers.journal_set_aside(aside);
            }
        });
    }
}

RecordThread::Outcome RecordThread::write(const std::vector<Queued>& batch) {
    Staged staged;
    staged.moved_sessions = moved_sessions_;
    std::size_t item = 0;
    bool in_items = false;
    try {
        open();
        check_fault(RecordWriter::FaultPoint::before_write);
        // IMMEDIATE takes the write lock now: what the checks below find stays true until the commit.
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        {
            // Read only now: a child this program deleted went before this transaction or after it.
            std::lock_guard lock(shared_->mutex);
            staged.erased = shared_->erased;
        }
        try {
            in_items = true;
            for (; item < batch.size(); ++item) {
                write_item(batch[item].item, staged);
            }
            in_items = false;
            exec(QStringLiteral("COMMIT"));
        } catch (const SqlFailure&) {
            QSqlQuery rollback(database());
            rollback.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
        check_fault(RecordWriter::FaultPoint::after_commit);
    } catch (const SqlFailure& failure) {
        const int primary = failure.code & 0xff;
        if (primary != k_sqlite_busy && primary != k_sqlite_locked) {
            close(); // a full disk or a network folder that went away: open afresh next time
        }
        if (in_items && classify_write_failure(failure.code) == WriteFailure::refused) {
            return {.result = Outcome::Result::refused, .code = failure.code, .refused_item = item};
        }
        return {.result = Outcome::Result::failed, .code = failure.code};
    }
    moved_sessions_ = std::move(staged.moved_sessions);
    return {.result = Outcome::Result::written, .wrote = staged.wrote, .gone = std::move(staged.gone)};
}

void RecordThread::apply(const std::vector<Queued>& batch, const Outcome& outcome) {
    QStringList written_journals;
    {
        std::lock_guard lock(shared_->mutex);
        std::deque<Queued>& queue = shared_->queue;
        const auto remove = [&queue](std::uint64_t number) {
            const auto found = std::find_if(queue.begin(), queue.end(),
                                            [number](const Queued& q) { return q.number == number; });
            if (found != queue.end()) {
                queue.erase(found);
            }
        };
        switch (outcome.result) {
        case Outcome::Result::written:
            for (const Queued& done : batch) {
                remove(done.number); // it may be gone already: its child was deleted meanwhile
            }
            failures_ = 0;
            if (stop_told_) {
                stop_told_ = false;
                shared_->tell([](Handlers& handlers) {
                    if (handlers.resumed) {
                        handlers.resumed();
                    }
                });
            }
            for (const ChildGone& gone : outcome.gone) {
                shared_->tell([gone](Handlers& handlers) {
                    if (handlers.child_gone) {
                        handlers.child_gone(gone);
                    }
                });
            }
            if (outcome.wrote) {
                if (shared_->stopping) {
                    shared_->wrote_at_end = true;
                }
                shared_->tell([](Handlers& handlers) {
                    if (handlers.written) {
                        handlers.written();
                    }
                });
            }
            if (queue.empty()) {
                written_journals = std::exchange(shared_->journals, {});
            }
            break;
        case Outcome::Result::refused:
            // Trying it again would only fail again and hold up every answer behind it.
            qWarning("Übungsverlauf: ein Eintrag wurde abgewiesen (SQLite %d) und nicht gespeichert",
                     outcome.code);
            remove(batch[outcome.refused_item].number);
            shared_->try_now = true;
            break;
        case Outcome::Result::failed: {
            const Clock::time_point now = Clock::now();
            if (failures_ == 0) {
                failing_since_ = now;
            }
            ++failures_;
            ++shared_->failed_tries;
            retry_at_ = now + retry_delay();
            if (!stop_told_ && now - failing_since_ >= shared_->options.notice_after) {
                stop_told_ = true;
                shared_->tell([](Handlers& handlers) {
                    if (handlers.stopped) {
                        handlers.stopped();
                    }
                });
            }
            break;
        }
        }
        shared_->progress.notify_all();
    }
    remove_journals(written_journals);
}

void RecordThread::write_item(const RecordItem& item, Staged& staged) {
    switch (item.kind) {
    case RecordItem::Kind::start_session:
        start_session(item, staged);
        break;
    case RecordItem::Kind::attempt:
        add_attempt(item, staged);
        break;
    case RecordItem::Kind::end_session:
    case RecordItem::Kind::complete_session:
        update_session(item, staged);
        break;
    }
}

void RecordThread::start_session(const RecordItem& item, Staged& staged) {
    if (erased(item.child, staged) || session_row(item.session_uuid)) {
        return; // deleted with its child here, or written by an earlier try
    }
    std::optional<std::int64_t> child_id = item.child.is_default() ? std::nullopt : child_row(item.child);
    if (!child_id) {
        std::int64_t id = 0;
        moved_to_default(item.child, staged, id);
        child_id = id;
    }
    QSqlQuery query(database());
    query.prepare(
        QStringLiteral("INSERT INTO sessions (child_id, program, started_ms, uuid) VALUES (?, ?, ?, ?)"));
    query.addBindValue(int64_value(*child_id));
    query.addBindValue(static_cast<int>(item.program));
    query.addBindValue(int64_value(item.time_ms));
    query.addBindValue(item.session_uuid);
    exec(query);
    staged.wrote = true;
}

void RecordThread::add_attempt(const RecordItem& item, Staged& staged) {
    if (attempt_exists(item.attempt_uuid)) {
        return; // an earlier try wrote it, though it did not learn so
    }
    QString session = current_session(item.session_uuid, staged);
    std::optional<std::int64_t> session_id = session_row(session);
    if (!session_id) {
        if (erased(item.child, staged)) {
            return;
        }
        // The other program deleted the child with this session: the answer goes to "Ohne Namen", and so
        // does the rest of the session.
        std::int64_t child_id = 0;
        moved_to_default(item.child, staged, child_id);
        const QString moved = new_row_uuid();
        QSqlQuery query(database());
        query.prepare(
            QStringLiteral("INSERT INTO sessions (child_id, program, started_ms, uuid) VALUES (?, ?, ?, ?)"));
        query.addBindValue(int64_value(child_id));
        query.addBindValue(static_cast<int>(item.program));
        query.addBindValue(int64_value(item.attempt.time_ms));
        query.addBindValue(moved);
        exec(query);
        session_id = query.lastInsertId().toLongLong();
        staged.moved_sessions[item.session_uuid] = moved;
    }
    const Attempt& a = item.attempt;
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "INSERT INTO attempts (session_id, time_ms, task, tempo_ms, articulation, instrument, sound_mode,"
        " first_attempt, correct, answer_ms, offset_ms, window_open_ms, window_close_ms, uuid)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(int64_value(*session_id));
    query.addBindValue(int64_value(a.time_ms));
    query.addBindValue(a.task);
    query.addBindValue(a.tempo_ms);
    query.addBindValue(a.articulation);
    query.addBindValue(QString::fromStdString(a.instrument));
    query.addBindValue(a.sound_mode == SoundMode::wav ? QStringLiteral("WAV") : QStringLiteral("MIDI"));
    query.addBindValue(a.first_attempt ? 1 : 0);
    query.addBindValue(a.correct ? 1 : 0);
    query.addBindValue(optional_value(a.answer_ms));
    query.addBindValue(optional_value(a.offset_ms));
    query.addBindValue(optional_value(a.window_open_ms));
    query.addBindValue(optional_value(a.window_close_ms));
    query.addBindValue(item.attempt_uuid);
    exec(query);
    staged.wrote = true;
}

// Writing the same end twice gives the same row. The session is sent to the shared record again with it.
void RecordThread::update_session(const RecordItem& item, Staged& staged) {
    QSqlQuery query(database());
    if (item.kind == RecordItem::Kind::complete_session) {
        query.prepare(QStringLiteral(
            "UPDATE sessions SET goal = ?, completed_ms = ?, ended_ms = ?, shared = 0 WHERE uuid = ?"));
        query.addBindValue(item.goal);
        query.addBindValue(int64_value(item.time_ms));
    } else {
        query.prepare(QStringLiteral("UPDATE sessions SET ended_ms = ?, shared = 0 WHERE uuid = ?"));
    }
    query.addBindValue(int64_value(item.time_ms));
    query.addBindValue(current_session(item.session_uuid, staged));
    exec(query);
    staged.wrote = staged.wrote || query.numRowsAffected() > 0;
}

std::optional<std::int64_t> RecordThread::child_row(const ChildRef& child) {
    QSqlQuery query(database());
    if (!child.uuid.isEmpty()) {
        query.prepare(QStringLiteral("SELECT id FROM children WHERE uuid = ?"));
        query.addBindValue(child.uuid);
    } else {
        query.prepare(QStringLiteral("SELECT id FROM children WHERE id = ?"));
        query.addBindValue(int64_value(child.id));
    }
    exec(query);
    return query.next() ? std::optional<std::int64_t>(query.value(0).toLongLong()) : std::nullopt;
}

// "Ohne Namen", added when missing.
std::int64_t RecordThread::default_child(ChildGone& gone) {
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO children (name, created_ms, uuid) VALUES (?, ?, ?)"));
    query.addBindValue(k_default_child_name);
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    query.addBindValue(new_row_uuid());
    exec(query);
    query.prepare(QStringLiteral("SELECT id, uuid FROM children WHERE name = ?"));
    query.addBindValue(k_default_child_name);
    exec(query);
    if (!query.next()) {
        throw SqlFailure{};
    }
    gone.default_child_id = query.value(0).toLongLong();
    gone.default_child_uuid = query.value(1).toString();
    return gone.default_child_id;
}

// The rows of `child` go to "Ohne Namen" from now on; a child that was never more than that is not gone.
void RecordThread::moved_to_default(const ChildRef& child, Staged& staged, std::int64_t& child_id) {
    ChildGone gone;
    gone.child = child;
    child_id = default_child(gone);
    if (child.is_default()) {
        return;
    }
    const bool told = std::any_of(staged.gone.begin(), staged.gone.end(),
                                  [&child](const ChildGone& g) { return g.child == child; });
    if (!told) {
        staged.gone.push_back(std::move(gone));
    }
}

std::optional<std::int64_t> RecordThread::session_row(const QString& uuid) {
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id FROM sessions WHERE uuid = ?"));
    query.addBindValue(uuid);
    exec(query);
    return query.next() ? std::optional<std::int64_t>(query.value(0).toLongLong()) : std::nullopt;
}

bool RecordThread::attempt_exists(const QString& uuid) {
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT 1 FROM attempts WHERE uuid = ?"));
    query.addBindValue(uuid);
    exec(query);
    return query.next();
}

QString RecordThread::current_session(const QString& uuid, const Staged& staged) const {
    const auto moved = staged.moved_sessions.find(uuid);
    return moved == staged.moved_sessions.end() ? uuid : moved->second;
}

bool RecordThread::erased(const ChildRef& child, const Staged& staged) const {
    return std::any_of(staged.erased.begin(), staged.erased.end(),
                       [&child](const ChildRef& erased) { return same_child(child, erased); });
}

void RecordThread::open() {
    if (QSqlDatabase::contains(connection_) && database().isOpen()) {
        return;
    }
    QSqlDatabase db = QSqlDatabase::contains(connection_)
                          ? database()
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    // mode=rw: a record removed meanwhile is not created anew here, without its schema and its mode 0600.
    QUrl url = QUrl::fromLocalFile(shared_->path);
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(shared_->options.busy_wait.count()));
    if (!db.open()) {
        const int code = result_code(db.lastError());
        throw SqlFailure{code};
    }
    // FULL makes each commit durable in WAL mode too: a power cut loses at most the batch being written.
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    exec(QStringLiteral("PRAGMA secure_delete = ON"));
}

void RecordThread::close() {
    if (QSqlDatabase::contains(connection_)) {
        database().close();
    }
}

void RecordThread::exec(QSqlQuery& query) const {
    if (!query.exec()) {
        throw SqlFailure{result_code(query.lastError())};
    }
}

void RecordThread::exec(const QString& statement) const {
    QSqlQuery query(database());
    if (!query.exec(statement)) {
        throw SqlFailure{result_code(query.lastError())};
    }
}

void RecordThread::check_fault(RecordWriter::FaultPoint point) {
    if (!shared_->options.fault) {
        return;
    }
    QSqlDatabase db = database();
    if (const int code = shared_->options.fault(point, db); code != 0) {
        throw SqlFailure{code};
    }
}

std::chrono::milliseconds RecordThread::retry_delay() const {
    std::chrono::milliseconds delay = shared_->options.first_retry;
    for (int n = 1; n < failures_ && delay < shared_->options.longest_retry; ++n) {
        delay *= 2;
    }
    return std::min(delay, shared_->options.longest_retry);
}

} // namespace

RecordWriter::RecordWriter(QString path, Handlers handlers, Options options)
    : handlers_(std::move(handlers)), shared_(std::make_shared<Shared>()) {
    shared_->path = std::move(path);
    shared_->options = std::move(options);
    shared_->post = [this](std::function<void(Handlers&)> call) {
        QMetaObject::invokeMethod(
            &receiver_, [this, call = std::move(call)] { call(handlers_); }, Qt::QueuedConnection);
    };
    thread_ = std::thread([shared = shared_] { RecordThread(shared).run(); });
}

RecordWriter::~RecordWriter() {
    finish();
}

void RecordWriter::queue(RecordItem item) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->queue.push_back({shared_->next_number++, std::move(item)});
    }
    shared_->wake.notify_one();
}

bool RecordWriter::wait_until_written(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    // Right after the start the thread may not have read the journals yet: what they hold is owed too.
    const auto all_written = [this] { return shared_->queue.empty() && shared_->journals_read; };
    if (all_written() || shared_->thread_done) {
        return shared_->queue.empty();
    }
    const std::uint64_t failed_before = shared_->failed_tries;
    shared_->try_now = true;
    shared_->wake.notify_one();
    shared_->progress.wait_for(lock, limit, [&] {
        return all_written() || shared_->failed_tries != failed_before || shared_->thread_done;
    });
    return shared_->queue.empty();
}

void RecordWriter::forget_child(const ChildRef& child) {
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->queue, [&child](const Queued& q) { return same_child(q.item.child, child); });
    shared_->erased.push_back(child);
}

std::size_t RecordWriter::waiting() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

void RecordWriter::finish(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) {
        return;
    }
    std::vector<RecordItem> left;
    QStringList journals;
    bool ended = false;
    bool wrote_at_end = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->wake.notify_one();
        ended = shared_->progress.wait_for(lock, limit, [this] { return shared_->thread_done; });
        // From here on nothing reaches the handlers: this object may go as soon as this returns.
        shared_->post = nullptr;
        shared_->abandoned = true;
        for (const Queued& q : shared_->queue) {
            left.push_back(q.item);
        }
        journals = std::exchange(shared_->journals, {});
        wrote_at_end = shared_->wrote_at_end;
    }
    if (ended) {
        thread_.join();
    } else {
        // Stuck in the disk (a network folder that stopped answering): the program does not wait for it.
        // What it was writing is in the journal as well; adding it twice finds it there and adds nothing.
        thread_.detach();
    }
    if (!left.empty()) {
        const QString reason = write_journal(shared_->path, left);
        if (!reason.isEmpty()) {
            qWarning("Übungsverlauf: %d Einträge konnten nicht aufbewahrt werden: %s",
                     static_cast<int>(left.size()), qPrintable(reason));
            return; // the journals read at the start still hold their items
        }
    }
    remove_journals(journals);
    if (wrote_at_end && handlers_.written) {
        handlers_.written();
    }
}

} // namespace klangor
