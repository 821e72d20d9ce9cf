/*
 * Implements the private-file helpers on POSIX: folders and files get their restricted modes at
 * creation through mkdir, open with O_EXCL and mkostemp. write_private_file replaces a file
 * through a temporary sibling that is written, synced, closed and renamed over the target.
 * Descriptor ties each descriptor to one close, and write_all retries interrupted and partial
 * writes. Failures come back as false, or as the message std::generic_category gives for errno.
 */
#include "platform/private_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klangor {
namespace {

constexpr mode_t k_private_folder = 0700;
constexpr mode_t k_private_file = 0600;
// The group and others bits; narrow_to_private clears them.
constexpr mode_t k_group_and_others = 0077;

std::string system_reason(int error) {
    return std::generic_category().message(error);
}

// Closes a descriptor once, whatever path the writing takes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Setting fd_ to -1 keeps the destructor from closing twice; the result is returned so a
    // deferred write error can still be seen.
    int close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept fewer bytes than asked; the rest goes out on the next pass.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool make_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    struct stat info {};
    // An existing path succeeds only when it is a folder, and its mode is left unchanged.
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::filesystem::path parent = folder.parent_path();
    // Parents are made first, recursively; the root is its own parent, which ends the recursion.
    if (!parent.empty() && parent != folder && !make_private_folder(parent)) {
        return false;
    }
    // The mode is given to mkdir itself; a umask can only narrow it further.
    return ::mkdir(folder.c_str(), k_private_folder) == 0 || errno == EEXIST;
}

bool create_private_file(const std::filesystem::path& file) {
    // O_EXCL makes the call fail with EEXIST instead of opening an existing file, and that case
    // counts as success.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, k_private_file);
    if (fd < 0) {
        return errno == EEXIST;
    }
    return ::close(fd) == 0;
}

bool narrow_to_private(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if ((info.st_mode & k_group_and_others) == 0) {
        return true;
    }
    // 07700 keeps the owner's bits and the setuid, setgid and sticky bits while clearing group and
    // others, so 0644 becomes 0600.
    return ::chmod(path.c_str(), info.st_mode & 07700) == 0;
}

std::string write_private_file(const std::filesystem::path& file, std::span<const char> bytes) {
    // For /a/b.txt the template is /a/.b.txt.XXXXXX; mkostemp overwrites the six X's in place, so
    // the string must stay writable.
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file 0600 and never reuses an existing name; close-on-exec, so a program
    // started meanwhile from another thread does not inherit it.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return system_reason(errno);
    }
    int error = 0;
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        error = errno;
    }
    // Closing can report a deferred write error, which is kept only when nothing failed earlier.
    if (fd.close() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    // Any failure after the temporary exists removes it, and the target is untouched because no
    // rename took place.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return system_reason(error);
    }
    return {};
}

} // namespace klangor
