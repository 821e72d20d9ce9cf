/*
 * TrainingRecord owns one named Qt SQLite connection to the record file. The constructor makes the
 * file private, checks it with quick_check, sets a damaged file aside and retries once, switches
 * to WAL and prepares the schema. Only on success is a RecordWriter created for queued items;
 * adult actions such as children, plans, task kinds and latency run here through write(), each as
 * one transaction. Reads the adult asks for first wait briefly for queued writes through
 * settle_writes. available_ gates every operation, and give_up clears it and reports at most one
 * notice. Plan settings are stored as name/value text, made by plan_settings and read back by
 * read_plan_setting.
 */
#include "record/training_record.h"

#include "platform/private_files.h"
#include "record/record_item.h"
#include "record/record_schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace klangor {
namespace {

// SQLite's primary result codes that mean the file's content is damaged, not that it cannot be reached.
constexpr int k_sqlite_corrupt = 11;
constexpr int k_sqlite_notadb = 26;

// add_child cuts a simplified name to this many QString characters.
constexpr int k_max_name_length = 60;

// How long the GUI thread's own writes wait for the other program's write lock, ms. Short: the answers
// no longer come this way, and the adult's writes can be repeated.
constexpr int k_busy_wait_ms = 250;
// Deleting a child waits longer for readers of the other program, so the log can be emptied at once.
constexpr int k_delete_busy_wait_ms = 2000;
// How long a read the adult asks for waits for answers still being written.
constexpr std::chrono::milliseconds k_read_waits_for_writes{1000};

// Qt's SQLite driver gives the code as text. SQLite's extended codes keep the primary code in
// their low 8 bits, so for example 267 & 0xff = 11. Text that is not a number gives -1, which
// matches no code.
int primary_code(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok ? code : -1;
}

bool is_corruption(const QSqlError& error) {
    const int code = primary_code(error);
    return code == k_sqlite_corrupt || code == k_sqlite_notadb;
}

// A null QVariant of type double binds as SQL NULL; optional_double turns it back into nullopt.
QVariant optional_value(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> optional_double(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// Stored as text; read_attempts maps anything other than "WAV" back to midi.
QString sound_mode_text(SoundMode mode) {
    return mode == SoundMode::wav ? QStringLiteral("WAV") : QStringLiteral("MIDI");
}

// The columns read_attempts() expects, in its order.
constexpr const char* k_attempt_columns =
    "a.id, a.session_id, s.program, a.time_ms, a.task, a.tempo_ms, a.articulation, a.instrument, "
    "a.sound_mode,"
    " a.first_attempt, a.correct, a.answer_ms, a.offset_ms, a.window_open_ms, a.window_close_ms";

// Linear scan over k_task_kinds; an unknown key gives nullopt, which read_plan_setting keeps as an
// unknown kind and task_kinds() skips.
std::optional<TaskKind> task_kind_from_key(const QString& key) {
    for (const TaskKind kind : k_task_kinds) {
        if (key == QString::fromUtf8(task_kind_key(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

// The plan's settings as the record keeps them, one named value each.
const QString k_plan_kinds = QStringLiteral("kinds");
const QString k_plan_weak_tasks_more = QStringLiteral("weak_tasks_more");
const QString k_plan_session_goal = QStringLiteral("session_goal");
// Per program: "adaptive_tempo_1" / "tempo_target_1" for klangor1, "_2" for klangor2.
const QString k_plan_adaptive_tempo = QStringLiteral("adaptive_tempo_");
const QString k_plan_tempo_target = QStringLiteral("tempo_target_");
constexpr Program k_plan_programs[] = {Program::klangor1, Program::klangor2};

// The Program value as text, giving names such as adaptive_tempo_1.
QString program_suffix(Program program) {
    return QString::number(static_cast<int>(program));
}

// Kinds become a comma-joined list of the allowed kinds' keys, followed unchanged by the unknown
// ones. Flags become "1" or "0", and the goal and tempo targets become numbers.
std::vector<std::pair<QString, QString>> plan_settings(const TrainingPlan& plan) {
    QStringList kinds;
    for (const TaskKind kind : k_task_kinds) {
        if (plan.draw.allows(kind)) {
            kinds.append(QString::fromUtf8(task_kind_key(kind)));
        }
    }
    kinds.append(plan.unknown_kinds);
    std::vector<std::pair<QString, QString>> settings{
        {k_plan_kinds, kinds.join(QLatin1Char(','))},
        {k_plan_weak_tasks_more, plan.draw.weak_tasks_more ? QStringLiteral("1") : QStringLiteral("0")},
        {k_plan_session_goal, QString::number(plan.session_goal)},
    };
    // Three fixed settings plus two per program for two programs makes seven rows per plan.
    for (const Program program : k_plan_programs) {
        const TempoSetting& tempo = tempo_setting(plan, program);
        settings.emplace_back(k_plan_adaptive_tempo + program_suffix(program),
                              tempo.adaptive ? QStringLiteral("1") : QStringLiteral("0"));
        settings.emplace_back(k_plan_tempo_target + program_suffix(program),
                              QString::number(tempo.target_rate));
    }
    return settings;
}

// A value this version cannot read leaves the default in place.
void read_plan_setting(TrainingPlan& plan, const QString& name, const QString& value) {
    // Each call handles one stored row. The kinds row first clears every kind, so the stored list
    // fully replaces the default, and an empty value allows none.
    if (name == k_plan_kinds) {
        plan.draw.kinds = {};
        plan.unknown_kinds.clear();
        for (const QString& token : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (const std::optional<TaskKind> kind = task_kind_from_key(token)) {
                plan.draw.kinds.at(static_cast<std::size_t>(*kind)) = true;
            } else {
                plan.unknown_kinds.append(token);
            }
        }
    } else if (name == k_plan_weak_tasks_more) {
        plan.draw.weak_tasks_more = value == QLatin1String("1");
    } else if (name == k_plan_session_goal) {
        bool ok = false;
        const int goal = value.toInt(&ok);
        // Out-of-range goals are clamped: "9999" gives 500 and "-3" gives 0; text that is not a
        // number gives 0.
        plan.session_goal = ok ? std::clamp(goal, 0, k_max_session_goal) : 0;
    }
    // Runs for every name, including those matched above; those match no per-program name and
    // change nothing here.
    for (const Program program : k_plan_programs) {
        if (name == k_plan_adaptive_tempo + program_suffix(program)) {
            tempo_setting(plan, program).adaptive = value == QLatin1String("1");
        } else if (name == k_plan_tempo_target + program_suffix(program)) {
            // Only the offered rates: a value from elsewhere keeps the default.
            bool ok = false;
            const double rate = value.toDouble(&ok);
            for (const double offered : k_tempo_targets) {
                // The tolerance lets a rate written by QString::number and parsed back match its
                // offered value.
                if (ok && std::abs(rate - offered) < 1e-6) {
                    tempo_setting(plan, program).target_rate = offered;
                }
            }
        }
    }
}

} // namespace

// The object's address makes the connection name distinct for each TrainingRecord alive at once.
TrainingRecord::TrainingRecord(const QString& path, NoticeHandler on_notice, RecordWriter::Options writing)
    : path_(path), connection_(QStringLiteral("klangor-record-%1").arg(reinterpret_cast<quintptr>(this))),
      on_notice_(std::move(on_notice)) {
    // A damaged file gets exactly one retry after it is set aside; a second corrupt result reaches
    // the switch and makes the record unavailable.
    OpenResult result = open_file();
    if (result == OpenResult::corrupt) {
        close_file();
        if (!set_aside()) {
            // If the file cannot be moved, it stays where it is and the record is unavailable.
            give_up(k_record_unavailable_notice);
            return;
        }
        result = open_file();
    }
    switch (result) {
    case OpenResult::ok:
        available_ = true;
        // The writer exists only after a successful open; every queue and wait method below checks
        // writer_ for null.
        writer_ = std::make_unique<RecordWriter>(
            path_,
            RecordWriter::Handlers{
                .stopped =
                    [this] { tell(k_record_writing_stopped_notice.arg(QDir::toNativeSeparators(path_))); },
                .resumed =
                    [this] { tell(k_record_writing_resumed_notice.arg(QDir::toNativeSeparators(path_))); },
                .journal_set_aside =
                    [this](const QString& aside) {
                        // The writer's notices go through tell, which drops them when no handler
                        // was given.
                        tell(k_record_journal_set_aside_notice.arg(QDir::toNativeSeparators(aside)));
                    },
            },
            std::move(writing));
        break;
    case OpenResult::newer:
        // A file from a newer schema is left untouched and gets its own notice.
        give_up(k_record_newer_notice);
        break;
    case OpenResult::corrupt:
    case OpenResult::failed:
        give_up(k_record_unavailable_notice);
        break;
    }
}

TrainingRecord::~TrainingRecord() {
    // The writer is finished while this object's connection is still open; closing follows.
    finish_writes();
    close_file();
}

void TrainingRecord::tell(const QString& notice) const {
    if (on_notice_) {
        on_notice_(notice);
    }
}

// False only without a writer; queueing itself reports nothing.
bool TrainingRecord::queue_write(RecordItem item) {
    if (!writer_) {
        return false;
    }
    writer_->queue(std::move(item));
    return true;
}

// True without a writer, since then nothing can be pending.
bool TrainingRecord::wait_for_writes(std::chrono::milliseconds limit) {
    return !writer_ || writer_->wait_until_written(limit);
}

std::size_t TrainingRecord::writes_waiting() const {
    return writer_ ? writer_->waiting() : 0;
}

void TrainingRecord::finish_writes() {
    if (writer_) {
        writer_->finish();
    }
}

void TrainingRecord::set_written_handler(std::function<void()> handler) {
    if (writer_) {
        writer_->set_written_handler(std::move(handler));
    }
}

void TrainingRecord::set_child_gone_handler(std::function<void(const ChildGone&)> handler) {
    if (writer_) {
        writer_->set_child_gone_handler(std::move(handler));
    }
}

// The result is ignored: a read goes ahead after at most k_read_waits_for_writes even if items are
// still pending.
void TrainingRecord::settle_writes() const {
    if (writer_) {
        writer_->wait_until_written(k_read_waits_for_writes);
    }
}

QString TrainingRecord::default_path() {
    // Both programs share one file, so the folder is named after the pair, not after each program.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("klangor/verlauf.sqlite"));
}

// The record holds children's names with their results in therapy: only the user's own account may read
// it. The file is created 0600 before SQLite opens it, and SQLite gives its -wal and -shm files the mode of
// the database, so no file of the record is ever readable by others, not even for a moment.
bool TrainingRecord::make_private() const {
    const QFileInfo info(path_);
    // The folder is created or checked as private first; failing here makes open_file report
    // failed.
    const std::filesystem::path folder = QFile::encodeName(info.absolutePath()).toStdString();
    if (!make_private_folder(folder)) {
        return false;
    }
    // Only the record's own folder is narrowed: a record placed elsewhere (a test's folder) shares it.
    if (info.absolutePath() == QFileInfo(default_path()).absolutePath()) {
        narrow_to_private(folder);
    }
    const std::filesystem::path file = QFile::encodeName(info.absoluteFilePath()).toStdString();
    if (!create_private_file(file)) {
        return false;
    }
    // A record from an earlier version was created with the user's umask; narrow it and whatever lies
    // beside it under its name (journals, files set aside).
    const QDir dir(info.absolutePath());
    // The pattern is the file name plus '*', so it matches its -wal and -shm files and copies set
    // aside under the same name; hidden files are included.
    for (const QFileInfo& entry :
         dir.entryInfoList({info.fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        narrow_to_private(QFile::encodeName(entry.absoluteFilePath()).toStdString());
    }
    return true;
}

TrainingRecord::OpenResult TrainingRecord::open_file() {
    if (!make_private()) {
        return OpenResult::failed;
    }
    // close_file removes this name between tries, so the retry after set_aside registers a fresh
    // connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    // The other program may be writing its attempt; wait briefly rather than fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(k_busy_wait_ms));
    if (!db.open()) {
        return OpenResult::failed;
    }
    QSqlQuery query(db);
    // SQLite opens anything; the first read is what finds a damaged file.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        // Only the corrupt and not-a-database codes count as damage. Any other error, such as
        // missing permission, gives failed and the file is never set aside.
        return is_corruption(query.lastError()) ? OpenResult::corrupt : OpenResult::failed;
    }
    // quick_check's single row is "ok" only when nothing was found; any other text lists problems.
    if (query.value(0).toString() != QLatin1String("ok")) {
        return OpenResult::corrupt;
    }
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        return is_corruption(query.lastError()) ? OpenResult::corrupt : OpenResult::failed;
    }
    query.finish();
    // FULL makes each commit durable in WAL mode too: a power cut loses at most the attempt being written.
    // secure_delete overwrites a deleted row's bytes instead of only unlinking them; some builds of
    // SQLite leave it off, so it is asked for here.
    if (!query.exec(QStringLiteral("PRAGMA synchronous = FULL")) ||
        !query.exec(QStringLiteral("PRAGMA foreign_keys = ON")) ||
        !query.exec(QStringLiteral("PRAGMA secure_delete = ON"))) {
        return OpenResult::failed;
    }
    query.finish();
    // A deletion whose log could not be emptied then (the other program was reading) is emptied now.
    truncate_log();
    QString error;
    // Only a ready schema makes the record usable; a newer file and a failure both end
    // unavailable, with different notices.
    switch (prepare_record_schema(db, &error)) {
    case SchemaResult::ready:
        return OpenResult::ok;
    case SchemaResult::newer_file:
        return OpenResult::newer;
    case SchemaResult::failed:
        break;
    }
    return OpenResult::failed;
}

void TrainingRecord::close_file() {
    // Nothing to do when the connection was never added or was already removed.
    if (!QSqlDatabase::contains(connection_)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool TrainingRecord::set_aside() {
    // The name becomes the path plus ".beschaedigt-" and the local time as yyyyMMdd-HHmmss. A
    // second set-aside in the same second gets "-2", then "-3", and so on.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QStringLiteral("%1.beschaedigt-%2").arg(path_, stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = QStringLiteral("%1.beschaedigt-%2-%3").arg(path_, stamp).arg(n);
    }
    if (!QFile::rename(path_, aside)) {
        return false;
    }
    // The journal files belong to the damaged file; they go with it so nothing is lost or mixed up.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString part = path_ + QLatin1String(suffix);
        // Journal files that do not exist are skipped; only a failed rename of an existing one
        // returns false.
        if (QFileInfo::exists(part) && !QFile::rename(part, aside + QLatin1String(suffix))) {
            return false;
        }
    }
    if (on_notice_) {
        // Called directly rather than through give_up, so this notice does not set notice_given_
        // and a later give_up notice still appears.
        on_notice_(k_record_set_aside_notice.arg(QDir::toNativeSeparators(aside)));
    }
    return true;
}

void TrainingRecord::give_up(const QString& notice_template) {
    available_ = false;
    close_file();
    // Only the first give_up reports; later ones only keep the record closed.
    if (!notice_given_ && on_notice_) {
        notice_given_ = true;
        on_notice_(notice_template.arg(QDir::toNativeSeparators(path_)));
    }
}

QSqlDatabase TrainingRecord::database() const {
    // false: an already closed connection is returned as it is, not reopened.
    return QSqlDatabase::database(connection_, false);
}

// Runs the caller's statements in one transaction and commits only if all of them return true;
// otherwise everything is rolled back and false is returned.
bool TrainingRecord::write(const std::function<bool(QSqlQuery&)>& statements) {
    if (!available_) {
        return false;
    }
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // Short-circuited: the statements do not run when the transaction cannot begin.
    if (db.transaction() && statements(query) && db.commit()) {
        return true;
    }
    // A full disk or the other program's lock may pass: only this write fails, and the caller says so.
    query.finish();
    db.rollback();
    return false;
}

std::vector<Child> TrainingRecord::children() const {
    std::vector<Child> result;
    if (!available_) {
        return result;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Sorted by name; a failed query gives an empty list, the same as having no children.
    if (query.exec(QStringLiteral("SELECT id, name, uuid FROM children ORDER BY name"))) {
        while (query.next()) {
            result.push_back(
                {query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()});
        }
    }
    return result;
}

std::optional<Child> TrainingRecord::child(std::int64_t child_id) const {
    if (!available_) {
        return std::nullopt;
    }
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT id, name, uuid FROM children WHERE id = ?"));
    query.addBindValue(QVariant::fromValue<qint64>(child_id));
    if (query.exec() && query.next()) {
        // nullopt also for an id with no row.
        return Child{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()};
    }
    return std::nullopt;
}

std::optional<std::int64_t> TrainingRecord::add_child(const QString& name) {
    // simplified() trims and collapses inner whitespace ("  a   b " becomes "a b") before the cut.
    // A name that is blank after this is refused.
    const QString clean = name.simplified().left(k_max_name_length);
    if (clean.isEmpty() || !available_) {
        return std::nullopt;
    }
    std::optional<std::int64_t> id;
    const bool ok = write([&](QSqlQuery& query) {
        query.prepare(
            QStringLiteral("INSERT OR IGNORE INTO children (name, created_ms, uuid) VALUES (?, ?, ?)"));
        query.addBindValue(clean);
        query.addBindValue(QDateTime::currentMSecsSinceEpoch());
        query.addBindValue(new_row_uuid());
        if (!query.exec()) {
            return false;
        }
        // The id is read back by name rather than through lastInsertId, so it is found even when
        // the insert was ignored.
        query.prepare(QStringLiteral("SELECT id FROM children WHERE name = ?"));
        query.addBindValue(clean);
        if (!query.exec() || !query.next()) {
            return false;
        }
        id = query.value(0).toLongLong();
        return true;
    });
    return ok ? id : std::nullopt;
}

std::optional<std::int64_t> TrainingRecord::default_child() {
    // Looked up through add_child, so the default name is inserted when absent and its id returned
    // either way.
    return add_child(k_default_child_name);
}

bool TrainingRecord::delete_child(std::int64_t child_id) {
    if (!available_) {
        return false;
    }
    // Order matters here: pending items are written, the UUID is read while the row still exists,
    // and only then is the writer told to forget the child.
    if (writer_) {
        // The child's answers still on their way are written first and go with it; what cannot be written
        // now is dropped, and nothing of it comes back under "Ohne Namen".
        writer_->wait_until_written(k_read_waits_for_writes);
        const std::optional<Child> gone = child(child_id);
        writer_->forget_child(ChildRef{gone ? gone->uuid : QString(), child_id});
    }
    // The longer wait covers the delete and the checkpoint; it is set back to k_busy_wait_ms below
    // whatever the outcome.
    QSqlQuery timeout(database());
    timeout.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(k_delete_busy_wait_ms));
    timeout.finish();
    const bool deleted = write([&](QSqlQuery& query) {
        // The child's UUID stays behind until the shared record has deleted the child too.
        query.prepare(QStringLiteral("INSERT OR IGNORE INTO erasures (uuid, erased_ms)"
                                     " SELECT uuid, ? FROM children WHERE id = ? AND uuid IS NOT NULL"));
        query.addBindValue(QDateTime::currentMSecsSinceEpoch());
        query.addBindValue(QVariant::fromValue<qint64>(child_id));
        if (!query.exec()) {
            return false;
        }
        query.prepare(QStringLiteral("DELETE FROM children WHERE id = ?"));
        query.addBindValue(QVariant::fromValue<qint64>(child_id));
        return query.exec();
    });
    // Until a checkpoint the deleted rows still stand in the write-ahead log; copying the log into the
    // database (where secure_delete has zeroed them) and truncating it leaves them in no file.
    if (deleted) {
        // The result is ignored; if a reader held the log, open_file empties it at the next start.
        truncate_log();
    }
    timeout.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(k_busy_wait_ms));
    timeout.finish();
    return deleted;
}

bool TrainingRecord::truncate_log() const {
    QSqlQuery query(database());
    // The result row's first column is 1 when a reader of the other program kept the log from being
    // emptied, even after waiting for the busy timeout.
    return query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && query.next() &&
           query.value(0).toInt() == 0;
}

// Writes directly rather than through the writer and returns the new row's id from lastInsertId;
// nullopt when the write fails.
std::optional<std::int64_t> TrainingRecord::start_session(std::int64_t child_id, Program program,
                                                          std::int64_t started_ms) {
    std::optional<std::int64_t> id;
    const bool ok = write([&](QSqlQuery& query) {
        query.prepare(
            QStringLiteral("INSERT INTO sessions (child_id, program, started_ms, uuid) VALUES (?, ?, ?, ?)"));
        query.addBindValue(QVariant::fromValue<qint64>(child_id));
        query.addBindValue(static_cast<int>(program));
        query.addBindValue(QVariant::fromValue<qint64>(started_ms));
        query.addBindValue(new_row_uuid());
        if (!query.exec()) {
            return false;
        }
        id = query.lastInsertId().toLongLong();
        return true;
    });
    return ok ? id : std::nullopt;
}

bool TrainingRecord::end_session(std::int64_t session_id, std::int64_t ended_ms) {
    return write([&](QSqlQuery& query) {
        // Resetting shared to 0, as complete_session does, marks the changed row as not yet
        // shared.
        query.prepare(QStringLiteral("UPDATE sessions SET ended_ms = ?, shared = 0 WHERE id = ?"));
        query.addBindValue(QVariant::fromValue<qint64>(ended_ms));
        query.addBindValue(QVariant::fromValue<qint64>(session_id));
        return query.exec();
    });
}

bool TrainingRecord::complete_session(std::int64_t session_id, int goal, std::int64_t completed_ms) {
    return write([&](QSqlQuery& query) {
        // Sent to the shared record again, now with its end.
        query.prepare(QStringLiteral(
            "UPDATE sessions SET goal = ?, completed_ms = ?, ended_ms = ?, shared = 0 WHERE id = ?"));
        query.addBindValue(goal);
        query.addBindValue(QVariant::fromValue<qint64>(completed_ms));
        query.addBindValue(QVariant::fromValue<qint64>(completed_ms));
        query.addBindValue(QVariant::fromValue<qint64>(session_id));
        return query.exec();
    });
}

bool TrainingRecord::add_attempt(std::int64_t session_id, const Attempt& attempt) {
    return write([&](QSqlQuery& query) {
        // Fourteen columns and fourteen placeholders; the bind calls below must follow this column
        // order.
        query.prepare(QStringLiteral(
            "INSERT INTO attempts (session_id, time_ms, task, tempo_ms, articulation, instrument, sound_mode,"
            " first_attempt, correct, answer_ms, offset_ms, window_open_ms, window_close_ms, uuid)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(QVariant::fromValue<qint64>(session_id));
        query.addBindValue(QVariant::fromValue<qint64>(attempt.time_ms));
        query.addBindValue(attempt.task);
        query.addBindValue(attempt.tempo_ms);
        query.addBindValue(attempt.articulation);
        query.addBindValue(QString::fromStdString(attempt.instrument));
        query.addBindValue(sound_mode_text(attempt.sound_mode));
        query.addBindValue(attempt.first_attempt ? 1 : 0);
        query.addBindValue(attempt.correct ? 1 : 0);
        query.addBindValue(optional_value(attempt.answer_ms));
        query.addBindValue(optional_value(attempt.offset_ms));
        query.addBindValue(optional_value(attempt.window_open_ms));
        query.addBindValue(optional_value(attempt.window_close_ms));
        query.addBindValue(new_row_uuid());
        return query.exec();
    });
}

// Builds one summary per session of the child, oldest first. The LEFT JOIN keeps sessions with no
// attempts, whose COALESCE sums give 0. For example, a correct first attempt, a wrong first
// attempt and a correct repeat give 3 attempts, 2 first attempts and 1 correct first attempt.
std::vector<SessionSummary> TrainingRecord::session_summaries(std::int64_t child_id) const {
    std::vector<SessionSummary> result;
    if (!available_) {
        return result;
    }
    settle_writes();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT s.id, s.program, s.started_ms, s.ended_ms, COUNT(a.id),"
                       " COALESCE(SUM(a.first_attempt), 0), COALESCE(SUM(a.first_attempt AND a.correct), 0),"
                       " s.goal, s.completed_ms"
                       " FROM sessions s LEFT JOIN attempts a ON a.session_id = s.id WHERE s.child_id = ?"
                       " GROUP BY s.id ORDER BY s.started_ms, s.id"));
    query.addBindValue(QVariant::fromValue<qint64>(child_id));
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        SessionSummary summary;
        summary.id = query.value(0).toLongLong();
        // Any stored program other than 2 reads as klangor1.
        summary.program = query.value(1).toInt() == 2 ? Program::klangor2 : Program::klangor1;
        summary.started_ms = query.value(2).toLongLong();
        if (!query.value(3).isNull()) {
            summary.ended_ms = query.value(3).toLongLong();
        }
        summary.attempts = query.value(4).toInt();
        summary.first_attempts = query.value(5).toInt();
        summary.first_attempts_correct = query.value(6).toInt();
        // The goal is read only when completed_ms is set, so an incomplete session keeps the
        // default goal even if one is stored.
        if (!query.value(8).isNull()) {
            summary.goal = query.value(7).toInt();
            summary.completed_ms = query.value(8).toLongLong();
        }
        result.push_back(summary);
    }
    return result;
}

// Reads columns by position, in k_attempt_columns' order; the caller must have prepared and bound
// the query.
std::vector<AttemptRow> TrainingRecord::read_attempts(QSqlQuery& query) const {
    std::vector<AttemptRow> result;
    if (!query.exec()) {
        return result;
    }
    while (query.next()) {
        AttemptRow row;
        row.id = query.value(0).toLongLong();
        row.session_id = query.value(1).toLongLong();
        row.program = query.value(2).toInt() == 2 ? Program::klangor2 : Program::klangor1;
        Attempt& a = row.attempt;
        a.time_ms = query.value(3).toLongLong();
        a.task = query.value(4).toInt();
        a.tempo_ms = query.value(5).toDouble();
        a.articulation = query.value(6).toDouble();
        a.instrument = query.value(7).toString().toStdString();
        a.sound_mode = query.value(8).toString() == QLatin1String("WAV") ? SoundMode::wav : SoundMode::midi;
        a.first_attempt = query.value(9).toInt() != 0;
        a.correct = query.value(10).toInt() != 0;
        a.answer_ms = optional_double(query.value(11));
        a.offset_ms = optional_double(query.value(12));
        a.window_open_ms = optional_double(query.value(13));
        a.window_close_ms = optional_double(query.value(14));
        result.push_back(std::move(row));
    }
    return result;
}

std::vector<AttemptRow> TrainingRecord::session_attempts(std::int64_t session_id) const {
    if (!available_) {
        return {};
    }
    settle_writes();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // The join supplies s.program, which the attempts table does not hold.
    query.prepare(QStringLiteral("SELECT %1 FROM attempts a JOIN sessions s ON s.id = a.session_id"
                                 " WHERE a.session_id = ? ORDER BY a.time_ms, a.id")
                      .arg(QLatin1String(k_attempt_columns)));
    query.addBindValue(QVariant::fromValue<qint64>(session_id));
    return read_attempts(query);
}

std::vector<AttemptRow> TrainingRecord::child_attempts(std::int64_t child_id) const {
    if (!available_) {
        return {};
    }
    settle_writes();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM attempts a JOIN sessions s ON s.id = a.session_id"
                                 " WHERE s.child_id = ? ORDER BY a.time_ms, a.id")
                      .arg(QLatin1String(k_attempt_columns)));
    query.addBindValue(QVariant::fromValue<qint64>(child_id));
    return read_attempts(query);
}

// ROW_NUMBER ranks each task's first attempts newest first, and the outer query keeps up to
// per_task of them, returned oldest first. Example: with per_task 2, a task whose first attempts
// are at times 10, 20 and 30 yields 20 and 30. Unlike the adult's reads, this does not wait for
// queued writes.
std::vector<TaskOutcome> TrainingRecord::recent_first_attempts(std::int64_t child_id, Program program,
                                                               int per_task) const {
    std::vector<TaskOutcome> result;
    if (!available_) {
        return result;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT task, correct FROM (SELECT a.task, a.correct, a.time_ms, a.id, ROW_NUMBER() OVER"
        " (PARTITION BY a.task ORDER BY a.time_ms DESC, a.id DESC) AS newest FROM attempts a"
        " JOIN sessions s ON s.id = a.session_id WHERE s.child_id = ? AND s.program = ? AND a.first_attempt)"
        " WHERE newest <= ? ORDER BY time_ms, id"));
    query.addBindValue(QVariant::fromValue<qint64>(child_id));
    query.addBindValue(static_cast<int>(program));
    query.addBindValue(per_task);
    if (query.exec()) {
        while (query.next()) {
            result.push_back({query.value(0).toInt(), query.value(1).toInt() != 0});
        }
    }
    return result;
}

// Starts from the default plan, so an unavailable record, a failed query or a child without rows
// gives "no plan"; each row overrides one setting.
TrainingPlan TrainingRecord::plan(std::int64_t child_id) const {
    TrainingPlan plan;
    if (!available_) {
        return plan;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT name, value FROM plan_settings WHERE child_id = ?"));
    query.addBindValue(QVariant::fromValue<qint64>(child_id));
    if (!query.exec()) {
        return plan;
    }
    while (query.next()) {
        read_plan_setting(plan, query.value(0).toString(), query.value(1).toString());
    }
    return plan;
}

// Each of the seven settings is replaced in one transaction; one failed row rolls back the whole
// plan.
bool TrainingRecord::set_plan(std::int64_t child_id, const TrainingPlan& plan) {
    return write([&](QSqlQuery& query) {
        for (const auto& [name, value] : plan_settings(plan)) {
            query.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO plan_settings (child_id, name, value) VALUES (?, ?, ?)"));
            query.addBindValue(QVariant::fromValue<qint64>(child_id));
            query.addBindValue(name);
            query.addBindValue(value);
            if (!query.exec()) {
                return false;
            }
        }
        return true;
    });
}

// The vector index is the task number: kind_of_task[0] is stored as task 0. Rows for tasks beyond
// the vector's size are left as they were.
bool TrainingRecord::set_task_kinds(Program program, const std::vector<TaskKind>& kind_of_task) {
    return write([&](QSqlQuery& query) {
        for (std::size_t task = 0; task < kind_of_task.size(); ++task) {
            query.prepare(
                QStringLiteral("INSERT OR REPLACE INTO task_kinds (program, task, kind) VALUES (?, ?, ?)"));
            query.addBindValue(static_cast<int>(program));
            query.addBindValue(static_cast<int>(task));
            query.addBindValue(QString::fromUtf8(task_kind_key(kind_of_task[task])));
            if (!query.exec()) {
                return false;
            }
        }
        return true;
    });
}

// Rows whose kind key this version does not know are skipped, so those tasks read as having an
// unknown kind.
std::map<std::pair<Program, int>, TaskKind> TrainingRecord::task_kinds() const {
    std::map<std::pair<Program, int>, TaskKind> kinds;
    if (!available_) {
        return kinds;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT program, task, kind FROM task_kinds"))) {
        return kinds;
    }
    while (query.next()) {
        const Program program = query.value(0).toInt() == 2 ? Program::klangor2 : Program::klangor1;
        if (const std::optional<TaskKind> kind = task_kind_from_key(query.value(2).toString())) {
            kinds[{program, query.value(1).toInt()}] = *kind;
        }
    }
    return kinds;
}

// nullopt when the record is unavailable or no latency is stored for the device.
std::optional<int> TrainingRecord::output_latency_ms(const QString& device) const {
    if (!available_) {
        return std::nullopt;
    }
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT latency_ms FROM output_latency WHERE device = ?"));
    query.addBindValue(device);
    if (query.exec() && query.next()) {
        return query.value(0).toInt();
    }
    return std::nullopt;
}

// One row per device; a new value replaces the old.
bool TrainingRecord::set_output_latency_ms(const QString& device, int latency_ms) {
    return write([&](QSqlQuery& query) {
        query.prepare(
            QStringLiteral("INSERT OR REPLACE INTO output_latency (device, latency_ms) VALUES (?, ?)"));
        query.addBindValue(device);
        query.addBindValue(latency_ms);
        return query.exec();
    });
}

} // namespace klangor
