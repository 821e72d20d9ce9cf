/*
 * Opens files as stdio streams for reading or for replacing. On POSIX this goes through open with
 * close-on-exec and then fdopen; elsewhere it uses plain fopen.
 */
#include "platform/file_open.h"

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace klangor {

#if defined(__unix__) || defined(__APPLE__)

namespace {

std::FILE* stream_of(int descriptor, const char* mode) {
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, mode);
    // A descriptor that fdopen could not wrap is closed here so it does not leak.
    if (stream == nullptr) {
        ::close(descriptor);
    }
    return stream;
}

} // namespace

std::FILE* open_file_for_reading(const std::string& path) {
    return stream_of(::open(path.c_str(), O_RDONLY | O_CLOEXEC), "rb");
}

std::FILE* create_file_replacing(const std::string& path) {
    struct stat existing {};
    // lstat does not follow a symbolic link, so only a regular file at the path itself is
    // unlinked, and a link stays in place.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::unlink(path.c_str());
    }
    constexpr mode_t k_mode = 0666; // narrowed by the user's umask, as for any new file
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, k_mode);
    if (descriptor < 0 && errno == EEXIST) {
        // Not a regular file (a link, a device): written through as the path says.
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_mode);
    }
    return stream_of(descriptor, "wb");
}

#else

std::FILE* open_file_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

std::FILE* create_file_replacing(const std::string& path) {
    // A failed remove, as for a file not there yet, is ignored; fopen then creates or truncates.
    std::remove(path.c_str());
    return std::fopen(path.c_str(), "wb");
}

#endif

} // namespace klangor
