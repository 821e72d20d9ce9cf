#include "record/record_schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <span>

namespace klangor {
namespace {

// Step n turns a version-n file into version n + 1. Steps never change once released: an old file is
// brought forward by replaying exactly the steps it missed.
constexpr std::array<const char*, 3> k_step_0_to_1{
    "CREATE TABLE children (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, created_ms INTEGER NOT NULL)",
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY,"
    " child_id INTEGER NOT NULL REFERENCES children(id) ON DELETE CASCADE,"
    " program INTEGER NOT NULL, started_ms INTEGER NOT NULL, ended_ms INTEGER)",
    "CREATE TABLE attempts (id INTEGER PRIMARY KEY,"
    " session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,"
    " time_ms INTEGER NOT NULL, task INTEGER NOT NULL, tempo_ms REAL NOT NULL, articulation REAL NOT NULL,"
    " instrument TEXT NOT NULL, sound_mode TEXT NOT NULL, first_attempt INTEGER NOT NULL,"
    " correct INTEGER NOT NULL, answer_ms REAL)",
};

// Version 2: trainer 2's press offsets and window bounds, the output latency per device, and indexes
// that keep the progress window quick on a long record.
constexpr std::array<const char*, 6> k_step_1_to_2{
    "ALTER TABLE attempts ADD COLUMN offset_ms REAL",
    "ALTER TABLE attempts ADD COLUMN window_open_ms REAL",
    "ALTER TABLE attempts ADD COLUMN window_close_ms REAL",
    "CREATE TABLE output_latency (device TEXT PRIMARY KEY, latency_ms INTEGER NOT NULL)",
    "CREATE INDEX attempts_by_session ON attempts(session_id)",
    "CREATE INDEX sessions_by_child ON sessions(child_id, started_ms)",
};

// A random version-4 UUID in its text form, made by SQLite itself so rows from before version 3 get one.
#define KLANGOR_SQL_UUID                                                                                     \
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' " \
    "|| substr('89ab', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' "                 \
    "|| hex(randomblob(6)))"

// Version 3: a practice's computers share one record on a server. Every child, session and attempt gets a
// UUID that names it on every computer, and a flag whether the server has it. A deleted child leaves only
// its UUID behind until the server has deleted it too.
constexpr std::array<const char*, 15> k_step_2_to_3{
    "ALTER TABLE children ADD COLUMN uuid TEXT",
    "ALTER TABLE sessions ADD COLUMN uuid TEXT",
    "ALTER TABLE attempts ADD COLUMN uuid TEXT",
    "UPDATE children SET uuid = " KLANGOR_SQL_UUID,
    "UPDATE sessions SET uuid = " KLANGOR_SQL_UUID,
    "UPDATE attempts SET uuid = " KLANGOR_SQL_UUID,
    "CREATE UNIQUE INDEX children_by_uuid ON children(uuid)",
    "CREATE UNIQUE INDEX sessions_by_uuid ON sessions(uuid)",
    "CREATE UNIQUE INDEX attempts_by_uuid ON attempts(uuid)",
    "ALTER TABLE children ADD COLUMN shared INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE sessions ADD COLUMN shared INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE attempts ADD COLUMN shared INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX attempts_to_share ON attempts(shared) WHERE shared = 0",
    "CREATE TABLE erasures (uuid TEXT PRIMARY KEY, erased_ms INTEGER NOT NULL)",
    // Where the last pull from the server stopped, per table: its transaction id and row.
    "CREATE TABLE pull_marks (source TEXT PRIMARY KEY, tx INTEGER NOT NULL, seq INTEGER NOT NULL)",
};
#undef KLANGOR_SQL_UUID

// Version 4: the adult's plan per child as named settings, so that a later version can add settings
// that this one reads past and keeps; when a session reached its goal; and the kind of every task of each
// program, so either program can group the other's tasks.
constexpr std::array<const char*, 4> k_step_3_to_4{
    "CREATE TABLE plan_settings (child_id INTEGER NOT NULL REFERENCES children(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (child_id, name))",
    "ALTER TABLE sessions ADD COLUMN goal INTEGER",
    "ALTER TABLE sessions ADD COLUMN completed_ms INTEGER",
    "CREATE TABLE task_kinds (program INTEGER NOT NULL, task INTEGER NOT NULL, kind TEXT NOT NULL,"
    " PRIMARY KEY (program, task))",
};

constexpr std::array<std::span<const char* const>, k_record_schema_version> k_steps{
    std::span<const char* const>(k_step_0_to_1),
    std::span<const char* const>(k_step_1_to_2),
    std::span<const char* const>(k_step_2_to_3),
    std::span<const char* const>(k_step_3_to_4),
};

bool run(QSqlDatabase& db, const QString& statement, QString* error) {
    QSqlQuery query(db);
    if (query.exec(statement)) {
        return true;
    }
    *error = query.lastError().text();
    return false;
}

bool run_step(QSqlDatabase& db, int from_version, QString* error) {
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    for (const char* statement : k_steps[static_cast<std::size_t>(from_version)]) {
        if (!run(db, QString::fromLatin1(statement), error)) {
            db.rollback();
            return false;
        }
    }
    // user_version is written inside the step's transaction, so a crash leaves the old version whole.
    if (!run(db, QStringLiteral("PRAGMA user_version = %1").arg(from_version + 1), error) || !db.commit()) {
        if (error->isEmpty()) {
            *error = db.lastError().text();
        }
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

SchemaResult prepare_record_schema(QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError().text();
        return SchemaResult::failed;
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > k_record_schema_version) {
        return SchemaResult::newer_file;
    }
    for (int from = version; from < k_record_schema_version; ++from) {
        if (!run_step(db, from, error)) {
            return SchemaResult::failed;
        }
    }
    return SchemaResult::ready;
}

} // namespace klangor
