#pragma once

#include "record/shared_record_config.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace klangor {

// What the adults' menu shows about the shared record.
struct SyncStatus {
    enum class State { off, current, waiting, unreachable, refused };
    State state = State::off;
    int waiting = 0; // local rows the server does not have yet
    QString notice;  // German, for the adult: why the server was not reached or refused us

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// The menu's status line: "gemeinsam, aktuell", "gemeinsam, 12 Einträge warten", "Server nicht erreichbar –
// wird später übertragen"; empty when the shared record is off.
QString sync_status_text(const SyncStatus& status);

// A failed connection or statement, sorted. unreachable: it may pass by itself (the server is away,
// starting, busy, full or too slow), so the next round tries again; refused: somebody has to change
// something first. The notice says in German what the adult or the practice's admin can do.
struct SyncFailure {
    SyncStatus::State state = SyncStatus::State::unreachable;
    QString notice;
};
// Sorted by the server's SQLSTATE wherever it answered with one. Only without one (no connection came
// about, or it broke off) by the words of the message, which libpq and the server write in English or,
// on a German system, in German.
SyncFailure classify_sync_failure(const QString& sqlstate, const QString& message,
                                  const SharedRecordConfig& config);

// One computer's side of the shared record: sends the local rows the server lacks, in batches, each in
// its own transaction and idempotent by the rows' UUIDs; sends queued deletions; pulls the practice's
// children, sessions and attempts into the local record. Owns its own connections to both; use it on one
// thread only (the sync worker's), never on the GUI thread.
class RecordSync {
public:
    struct Hooks {
        // Called around each batch of attempts, so a test can stop the process at that point.
        std::function<void(int batch)> before_commit;
        std::function<void(int batch)> after_commit;
        // Told the server connection's socket as soon as it is open, and -1 just before it closes, so
        // that another thread can break off a statement that waits on a server that stopped answering.
        std::function<void(std::intptr_t socket)> server_socket;
    };
    struct Result {
        SyncStatus status;
        int batches = 0; // transactions of attempts sent
        int sent = 0;    // attempts sent
        int pulled = 0;  // rows taken from the server
    };

    static constexpr int k_batch_rows = 500;
    // The longest one statement may take on the server before the server gives it up; the round then
    // ends as unreachable and the next one tries again.
    static constexpr int k_statement_timeout_ms = 20'000;

    RecordSync(QString record_path, SharedRecordConfig config, Hooks hooks = {});
    ~RecordSync();
    RecordSync(const RecordSync&) = delete;
    RecordSync& operator=(const RecordSync&) = delete;

    // One round: connect when needed, send, pull. Never throws; a failure ends the round with its status.
    Result sync_once();
    // Local rows (children, sessions, attempts, deletions) that still wait for the server.
    int waiting_count();
    // Connects and checks the server's schema and TLS, without touching the local record.
    SyncStatus check_server();

private:
    struct Round;

    bool open_local();
    bool connect_server(SyncStatus* status);
    void drop_server();
    void report_socket(std::intptr_t socket) const;
    bool run_round(Round& round);

    QString record_path_;
    SharedRecordConfig config_;
    Hooks hooks_;
    QString local_name_;
    QString server_name_;
    bool server_open_ = false;
};

// Connects once and checks the server's schema, on the calling thread (up to the connection's timeouts;
// SharedRecordCheck runs it on a thread of its own).
// current: all is well; otherwise the status says why not.
SyncStatus test_shared_record_connection(const SharedRecordConfig& config);

} // namespace klangor
