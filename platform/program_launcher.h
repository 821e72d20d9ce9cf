#pragma once

#include <string>
#include <string_view>

namespace klangor {

// What became of a start request: `started`, or a German reason why not.
struct LaunchResult {
    bool started = false;
    std::string problem;
};

// Starts another program of ours, detached from this process, with no arguments, in the current
// folder. GUI thread only.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    // Looks for `program_name` next to our own executable first, then on PATH, and starts it.
    virtual LaunchResult start_detached(std::string_view program_name) = 0;
};

} // namespace klangor
