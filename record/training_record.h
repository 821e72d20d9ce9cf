#pragma once

#include "core/task_kind.h"
#include "record/record_types.h"
#include "record/record_writer.h"
#include "record/training_plan.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

namespace klangor {

// German notices; each is given at most once per opened record.
inline const QString k_record_unavailable_notice =
    QStringLiteral("Der Übungsverlauf kann nicht gespeichert werden (Datei „%1“). Vielleicht ist der Ordner "
                   "schreibgeschützt oder der Datenträger voll. Das Programm läuft ohne Verlauf weiter.");
inline const QString k_record_set_aside_notice =
    QStringLiteral("Die Datei des Übungsverlaufs war beschädigt. Sie wurde unverändert als „%1“ "
                   "beiseitegelegt, und ein neuer Verlauf wird begonnen.");
// Given when writing the answers has failed for a while, and when it works again.
inline const QString k_record_writing_stopped_notice =
    QStringLiteral("Der Übungsverlauf kann gerade nicht gespeichert werden (Datei „%1“). Vielleicht ist der "
                   "Datenträger voll, oder ein anderes Programm hält die Datei fest. Die Antworten werden "
                   "aufbewahrt und gespeichert, sobald es wieder geht.");
inline const QString k_record_writing_resumed_notice = QStringLiteral(
    "Der Übungsverlauf wird wieder gespeichert (Datei „%1“). Die aufbewahrten Antworten stehen "
    "jetzt darin.");
inline const QString k_record_journal_set_aside_notice = QStringLiteral(
    "Die Antworten, die beim letzten Mal nicht in den Übungsverlauf gespeichert werden konnten, "
    "ließen sich nicht alle lesen. Die lesbaren sind jetzt im Verlauf; die Datei wurde "
    "unverändert als „%1“ beiseitegelegt.");
inline const QString k_record_newer_notice =
    QStringLiteral("Der Übungsverlauf (Datei „%1“) stammt von einer neueren Programmversion und bleibt "
                   "unverändert. Das Programm läuft ohne Verlauf weiter.");

// The name attempts go to until the adult chooses a child.
inline const QString k_default_child_name = QStringLiteral("Ohne Namen");

// The SQLite record of children, sessions and attempts that both programs share (WAL mode, so one program
// can write while the other reads). The answers of a session go through a RecordWriter on its own thread
// (queue_write()); everything else is written here, each write its own transaction. When the file cannot
// be opened, it tells the notice handler once and from then on does nothing: reads give nothing, writes
// report false. A write that fails later only fails: the record stays. GUI thread only (the notices come
// on it too); one object per program.
class TrainingRecord {
public:
    using NoticeHandler = std::function<void(const QString&)>;

    // Opens, creates or migrates the record at `path`; a corrupt file is renamed aside first. Then starts
    // the record thread, which first adds what a journal beside the file still holds.
    explicit TrainingRecord(const QString& path, NoticeHandler on_notice = {},
                            RecordWriter::Options writing = {});
    // finish_writes(), then closes the file.
    ~TrainingRecord();
    TrainingRecord(const TrainingRecord&) = delete;
    TrainingRecord& operator=(const TrainingRecord&) = delete;

    // The file both programs share, in the user's data folder.
    static QString default_path();

    bool available() const { return available_; }
    const QString& path() const { return path_; }
    // The Qt SQL connection, for tests that need to reach past the interface.
    const QString& connection_name() const { return connection_; }

    // Children, sorted by name.
    std::vector<Child> children() const;
    // The child of that name, added when new; empty for a blank name or when the record is unavailable.
    std::optional<std::int64_t> add_child(const QString& name);
    // "Ohne Namen", added when missing.
    std::optional<std::int64_t> default_child();
    std::optional<Child> child(std::int64_t child_id) const;
    // Deletes the child with all its sessions and attempts, so that none of it is left in any file of
    // the record's folder: deleted bytes are overwritten and the write-ahead log is emptied. False when the
    // deletion failed, or when the log could not be emptied because the other program kept reading; the
    // log is then emptied the next time the record is opened.
    bool delete_child(std::int64_t child_id);

    // Starts a session at `started_ms` (ms since 1970 UTC); returns its id.
    std::optional<std::int64_t> start_session(std::int64_t child_id, Program program,
                                              std::int64_t started_ms);
    bool end_session(std::int64_t session_id, std::int64_t ended_ms);
    // Marks the session as having reached its goal of `goal` exercises at `completed_ms`, and ends it.
    bool complete_session(std::int64_t session_id, int goal, std::int64_t completed_ms);
    // Writes one scored attempt in its own transaction, durable when this returns true. False, with the
    // record still available, when the session is gone (its child was deleted by the other program).
    bool add_attempt(std::int64_t session_id, const Attempt& attempt);

    // Hands a session's start, answer or end to the record thread, which writes it when it can; never
    // waits for the disk. False when the record is unavailable.
    bool queue_write(RecordItem item);
    // Waits at most `limit` for what was handed over to be written, or for a try to fail; true when
    // nothing waits. The reads of sessions and attempts below do this first (for up to a second).
    bool wait_for_writes(std::chrono::milliseconds limit);
    // Items handed over and not yet in the file.
    std::size_t writes_waiting() const;
    // Ends the record thread within half a second: one more try, then what still waits goes into a
    // journal beside the file, which the next start adds. Called by the destructor if not before.
    void finish_writes();
    // Called when handed-over rows reached the file.
    void set_written_handler(std::function<void()> handler);
    // Called when rows of a session went to "Ohne Namen" because its child was gone.
    void set_child_gone_handler(std::function<void(const ChildGone&)> handler);

    // The child's sessions, oldest first, with their counts.
    std::vector<SessionSummary> session_summaries(std::int64_t child_id) const;
    // Attempts in the order they were made.
    std::vector<AttemptRow> session_attempts(std::int64_t session_id) const;
    std::vector<AttemptRow> child_attempts(std::int64_t child_id) const;

    // The child's first attempts in one program, oldest first: of each task only its `per_task` newest.
    std::vector<TaskOutcome> recent_first_attempts(std::int64_t child_id, Program program,
                                                   int per_task) const;

    // The child's plan: the default plan when none is stored or the record is unavailable. Settings and
    // kinds a newer version stored are read past (and kept in unknown_kinds).
    TrainingPlan plan(std::int64_t child_id) const;
    // Stores the plan; settings this version does not know stay as they are.
    bool set_plan(std::int64_t child_id, const TrainingPlan& plan);

    // The kind of each task of `program`, index = task number; stored by each program when it starts.
    bool set_task_kinds(Program program, const std::vector<TaskKind>& kind_of_task);
    // Every task kind either program stored.
    std::map<std::pair<Program, int>, TaskKind> task_kinds() const;

    // Extra delay (ms) of an output device, measured by the latency test; empty when never measured.
    std::optional<int> output_latency_ms(const QString& device) const;
    bool set_output_latency_ms(const QString& device, int latency_ms);

private:
    enum class OpenResult { ok, corrupt, newer, failed };

    bool make_private() const;
    OpenResult open_file();
    // Copies the write-ahead log into the database and truncates it; false when a reader prevented it.
    bool truncate_log() const;
    void close_file();
    bool set_aside();
    void give_up(const QString& notice_template);
    QSqlDatabase database() const;
    // Runs `statements` on one query in a transaction; on failure it rolls back and reports false.
    bool write(const std::function<bool(QSqlQuery&)>& statements);
    std::vector<AttemptRow> read_attempts(QSqlQuery& query) const;
    // What the adult reads includes the answers just given, unless writing them fails.
    void settle_writes() const;
    void tell(const QString& notice_template) const;

    QString path_;
    QString connection_;
    NoticeHandler on_notice_;
    bool available_ = false;
    bool notice_given_ = false;
    std::unique_ptr<RecordWriter> writer_; // null while the record is unavailable
};

} // namespace klangor
