#pragma once

#include "platform/program_launcher.h"

#include <optional>
#include <string>
#include <string_view>

namespace klangor {

// Finds `program_name` as an executable file in `own_folder`, else in the folders of `path_list`
// (separated as PATH separates them; empty entries are skipped rather than read as the current
// folder). Returns its full path.
std::optional<std::string> locate_program(std::string_view program_name, const std::string& own_folder,
                                          const std::string& path_list);

// Starts programs as real detached processes. GUI thread only.
class ProgramLauncherProcess final : public ProgramLauncher {
public:
    LaunchResult start_detached(std::string_view program_name) override;
};

} // namespace klangor
