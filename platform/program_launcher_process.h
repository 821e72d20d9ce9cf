#pragma once

#include "platform/program_launcher.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klangor {

// Finds `program_name` as an executable file in `own_folder`, else in the folders of `path_list`
// (separated as PATH separates them; empty entries are skipped rather than read as the current
// folder). Returns its full path.
std::optional<std::string> locate_program(std::string_view program_name, const std::string& own_folder,
                                          const std::string& path_list);

// Starts programs as real detached processes, in a session of their own, holding none of this
// program's descriptors but standard input, output and error. GUI thread only.
class ProgramLauncherProcess final : public ProgramLauncher {
public:
    LaunchResult start_detached(std::string_view program_name) override;

    // `step` runs right before each start, once the program is found: what the other program must not
    // meet half done (this program's WAV file) is finished there.
    void set_before_start(std::function<void()> step) { before_start_ = std::move(step); }

private:
    std::function<void()> before_start_;
};

} // namespace klangor
