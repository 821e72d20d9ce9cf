/*
 * Keeps items not yet stored in journal files beside the record, each named after the record file
 * plus a fresh UUID so that writers never overwrite each other. write_journal adds one file of
 * JSON lines. read_journals gathers every matching file and returns its items, the paths read
 * whole for remove_journals, and the damaged files it renamed aside. Files are read in name order,
 * which the random UUIDs make unrelated to the order they were written.
 */
#include "record/record_journal.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <span>

namespace klangor {
namespace {

QString journal_prefix(const QString& record_path) {
    return QFileInfo(record_path).fileName() + QStringLiteral(".ungespeichert-");
}

const QString k_journal_suffix = QStringLiteral(".jsonl");

// False when a line could not be read; the lines that could are added to `items`.
bool read_lines(QFile& file, std::vector<RecordItem>& items) {
    bool whole = true;
    while (!file.atEnd()) {
        // trimmed drops the line end, CR LF included; blank lines are skipped and not counted as
        // damage.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (std::optional<RecordItem> item = record_item_from_line(line)) {
            items.push_back(std::move(*item));
        } else {
            whole = false;
        }
    }
    return whole;
}

} // namespace

JournalContents read_journals(const QString& record_path) {
    JournalContents contents;
    const QFileInfo record(record_path);
    const QDir folder = record.absoluteDir();
    // For a record at verlauf.db, the pattern is verlauf.db.ungespeichert-*.jsonl.
    const QStringList names = folder.entryList(
        {journal_prefix(record_path) + QLatin1Char('*') + k_journal_suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue; // gone meanwhile (the other program added it), or unreadable for now: left for later
        }
        std::vector<RecordItem> items;
        const bool whole = read_lines(file, items);
        file.close();
        if (whole) {
            contents.files.append(path);
        } else {
            // The new suffix no longer matches the pattern, so the file is not read again; if the
            // rename fails, the file stays, unreported, and is read next time. Its readable items
            // are kept either way.
            const QString aside = path + QStringLiteral(".beschaedigt");
            // Only the program that moved it tells the adult; the other one read the same lines.
            if (QFile::rename(path, aside)) {
                contents.set_aside.append(aside);
            }
        }
        contents.items.insert(contents.items.end(), std::make_move_iterator(items.begin()),
                              std::make_move_iterator(items.end()));
    }
    return contents;
}

QString write_journal(const QString& record_path, const std::vector<RecordItem>& items) {
    QByteArray bytes;
    // An empty list still writes a file, with no bytes.
    for (const RecordItem& item : items) {
        bytes += record_item_line(item);
        bytes += '\n';
    }
    const QFileInfo record(record_path);
    const QString path =
        record.absoluteDir().filePath(journal_prefix(record_path) + new_row_uuid() + k_journal_suffix);
    const std::string reason =
        write_private_file(QFile::encodeName(path).toStdString(),
                           std::span<const char>(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return QString::fromStdString(reason);
}

void remove_journals(const QStringList& files) {
    for (const QString& file : files) {
        // A file that cannot be removed stays in place and is read again by the next
        // read_journals.
        QFile::remove(file);
    }
}

} // namespace klangor
