#include "platform/program_launcher_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef __linux__
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;
#endif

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

#ifdef __linux__
// Descriptors from libraries we do not control may lack close-on-exec; the child closes all above
// standard error itself before it runs the program.
bool spawn_detached(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID); // a terminal's hang-up is not passed on
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return false;
    }
    // Collected when it ends, so it never lingers as a zombie while this program runs on.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}
#else
bool spawn_detached(const std::string& path) {
    return QProcess::startDetached(QString::fromStdString(path), {});
}
#endif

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
    if (before_start_) {
        before_start_();
    }
    if (!spawn_detached(*path)) {
        return {false, *path + " konnte nicht gestartet werden"};
    }
    return {true, {}};
}

} // namespace klangor
