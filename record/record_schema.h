#pragma once

#include <QString>

class QSqlDatabase;

namespace klangor {

// The record's schema version, kept in SQLite's user_version.
constexpr int k_record_schema_version = 4;

enum class SchemaResult { ready, newer_file, failed };

// Brings an open record up to the current schema: a new file gets every step, an older one the steps it
// lacks, each in its own transaction. A file from a newer program is left untouched. GUI thread only.
SchemaResult prepare_record_schema(QSqlDatabase& db, QString* error);

} // namespace klangor
