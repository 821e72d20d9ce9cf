#pragma once

#include <cstdint>
#include <cstdio>

namespace klangor {

// Seeking in files larger than 2 GiB (a full General MIDI soundfont may be), where the C library's own
// fseek and ftell count in a long that may hold only 32 bits. Any thread.

// Moves `file`'s position to `offset` bytes from `origin` (SEEK_SET, SEEK_CUR or SEEK_END). False when
// the position cannot be set.
bool seek_large_file(std::FILE* file, std::int64_t offset, int origin);

// `file`'s position in bytes from its start; -1 when it cannot be told.
std::int64_t tell_large_file(std::FILE* file);

} // namespace klangor
