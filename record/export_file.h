#pragma once

#include <QByteArray>
#include <QString>

namespace klangor {

// Writes an export (CSV, PDF) to `file_path`, readable and writable by the user alone (0600): it is
// written to a temporary file beside it and renamed over it once complete, so a failure (full disk,
// read-only folder) leaves no half-written file and an existing file unchanged. Returns an empty string,
// or one German message saying what went wrong. Any thread.
QString write_export_file(const QString& file_path, const QByteArray& bytes);

} // namespace klangor
