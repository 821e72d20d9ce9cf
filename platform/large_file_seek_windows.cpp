#include "platform/large_file_seek.h"

namespace klangor {

// Windows: the C runtime's 64-bit forms.

bool seek_large_file(std::FILE* file, std::int64_t offset, int origin) {
    return ::_fseeki64(file, offset, origin) == 0;
}

std::int64_t tell_large_file(std::FILE* file) {
    return ::_ftelli64(file);
}

} // namespace klangor
