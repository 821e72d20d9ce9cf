#include "platform/large_file_seek.h"

#include <sys/types.h>

namespace klangor {

// POSIX: off_t is 64 bits wide on 64-bit systems, and on 32-bit ones built with _FILE_OFFSET_BITS=64.

bool seek_large_file(std::FILE* file, std::int64_t offset, int origin) {
    return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t tell_large_file(std::FILE* file) {
    return static_cast<std::int64_t>(::ftello(file));
}

} // namespace klangor
