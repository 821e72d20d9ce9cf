/*
 * Finds the program's folder and the instrument recordings. The folder comes from Qt's application
 * object when one exists and from the working folder otherwise, and a recording is tried in each
 * candidate folder in order.
 */
#include "sound/instrument_files.h"

#include <QCoreApplication>

#include <system_error>

namespace klangor {

std::filesystem::path program_folder() {
    if (QCoreApplication::instance() == nullptr) {
        return std::filesystem::current_path();
    }
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

std::filesystem::path program_folder(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) {
        return program_folder();
    }
    // A temporary application object lives only for this call, so that applicationDirPath can be
    // asked.
    const QCoreApplication application(argc, argv);
    return program_folder();
}

std::vector<std::filesystem::path> instrument_folders(const std::filesystem::path& own_folder) {
    return {own_folder, (own_folder / ".." / "share" / "klangor").lexically_normal()};
}

std::filesystem::path find_instrument_file(const std::vector<std::filesystem::path>& folders,
                                           const std::string& file_name) {
    const std::filesystem::path name(file_name);
    if (name.is_absolute() || folders.empty()) {
        return name;
    }
    for (const auto& folder : folders) {
        // The error_code overload keeps an unreadable folder from throwing; such a folder counts
        // as not holding the file.
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / name, error)) {
            return folder / name;
        }
    }
    // For example, "koto.wav" found nowhere becomes `<own folder>/koto.wav`, so the later open
    // fails as for a missing file.
    return folders.front() / name;
}

} // namespace klangor
