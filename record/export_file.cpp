/*
 * Adapts write_private_file to Qt: the path goes in the file system's encoding, the bytes as a
 * span, and a non-empty reason becomes a German message naming the path with native separators.
 */
#include "record/export_file.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <span>
#include <string>

namespace klangor {

QString write_export_file(const QString& file_path, const QByteArray& bytes) {
    const std::string reason =
        write_private_file(std::filesystem::path(QFile::encodeName(file_path).toStdString()),
                           std::span<const char>(bytes.constData(), bytes.size()));
    if (reason.empty()) {
        return {};
    }
    return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2")
        .arg(QDir::toNativeSeparators(file_path), QString::fromStdString(reason));
}

} // namespace klangor
