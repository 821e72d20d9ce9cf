#pragma once

#include "platform/program_launcher.h"

#include <functional>
#include <string>
#include <vector>

namespace klangor {

// Records start requests instead of starting anything; tests. GUI thread only.
class ProgramLauncherRecording final : public ProgramLauncher {
public:
    LaunchResult start_detached(std::string_view program_name) override;

    // When set, every start fails with this reason.
    std::string failure;
    // Called at each start request, before it is recorded (lets a test note what state it saw).
    std::function<void(std::string_view)> on_start;

    // Every program asked for, oldest first, whether its start succeeded or not.
    const std::vector<std::string>& requested() const { return requested_; }

private:
    std::vector<std::string> requested_;
};

} // namespace klangor
