#pragma once

#include <filesystem>
#include <span>
#include <string>

// Files that only the user's own account may read: folders 0700, files 0600. The modes are given when a
// file or folder is created, so there is no moment in which another account could open it. Any thread.
namespace klangor {

// Creates the folder and any missing parents, each 0700. An existing folder is left as it is.
bool make_private_folder(const std::filesystem::path& folder);

// Creates an empty file 0600 when none exists; an existing file is left as it is.
bool create_private_file(const std::filesystem::path& file);

// Takes away every permission of group and others from an existing file or folder. True when it is
// private afterwards; a missing path counts as private.
bool narrow_to_private(const std::filesystem::path& path);

// Writes `bytes` to `file` 0600 through a temporary file in the same folder that is renamed over `file`
// once complete and synced: a failure leaves `file` as it was and no temporary file behind. Returns an
// empty string, or the system's reason for the failure.
std::string write_private_file(const std::filesystem::path& file, std::span<const char> bytes);

} // namespace klangor
