#include "platform/program_launcher_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace klangor {
namespace {

std::optional<std::string> executable_in(const QString& folder, const QString& name) {
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo candidate(QDir(folder), name);
    if (candidate.isFile() && candidate.isExecutable()) {
        return candidate.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> locate_program(std::string_view program_name, const std::string& own_folder,
                                          const std::string& path_list) {
    const QString name = QString::fromUtf8(program_name.data(), static_cast<qsizetype>(program_name.size()));
    // A bare name only: a path in it would bypass both places we are meant to look in.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QDir::separator())) {
        return std::nullopt;
    }
    if (auto found = executable_in(QString::fromStdString(own_folder), name)) {
        return found;
    }
    const QStringList folders = QString::fromStdString(path_list).split(QDir::listSeparator());
    for (const QString& folder : folders) {
        if (auto found = executable_in(folder, name)) {
            return found;
        }
    }
    return std::nullopt;
}

LaunchResult ProgramLauncherProcess::start_detached(std::string_view program_name) {
    const std::string own_folder =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath().toStdString() : "";
    const std::optional<std::string> path =
        locate_program(program_name, own_folder, qEnvironmentVariable("PATH").toStdString());
    const std::string name(program_name);
    if (!path) {
        return {false, name + " wurde weder neben diesem Programm noch im Suchpfad gefunden"};
    }
    if (!QProcess::startDetached(QString::fromStdString(*path), {})) {
        return {false, *path + " konnte nicht gestartet werden"};
    }
    return {true, {}};
}

} // namespace klangor
