#pragma once

#include "record/record_item.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace klangor {

// What the journals beside a record held.
struct JournalContents {
    std::vector<RecordItem> items; // in the order they were written, file by file
    QStringList files;             // the journals read whole; removed once their items are in the record
    QStringList set_aside;         // journals with a line that could not be read, renamed aside (new names)
};

// The answers that a program could not write before it ended wait beside its record, one small file per
// run that left some ("verlauf.sqlite.ungespeichert-<UUID>.jsonl", 0600, one JSON line per item), until
// the next start of either program adds them. Each run writes its own file, so two programs ending at the
// same moment never overwrite each other's. Any thread; the functions share nothing.

// Reads every journal beside the record at `record_path`. A journal with a line that cannot be read gives
// the lines that can, and is renamed aside ("….jsonl.beschaedigt") so that it is neither read again nor lost.
JournalContents read_journals(const QString& record_path);

// Writes `items` into a new journal beside the record; an empty string, or the system's reason.
QString write_journal(const QString& record_path, const std::vector<RecordItem>& items);

// Removes journals whose items are in the record now (or in a newer journal).
void remove_journals(const QStringList& files);

} // namespace klangor
