#pragma once

#include <cstdio>
#include <string>

namespace klangor {

// Opening files so that a program started from ours inherits none of them (close-on-exec). Any thread.

// Opens `path` for reading in binary mode; null when it cannot be opened.
std::FILE* open_file_for_reading(const std::string& path);

// Creates `path` afresh for writing in binary mode; null when it cannot be created. A regular file
// already there is unlinked first and a new one made in its place, so a program that still holds the
// old one open goes on writing into its own, now nameless, file and never into this one.
std::FILE* create_file_replacing(const std::string& path);

} // namespace klangor
