/*
 * Calls on_start, then records the name, then fails with the reason when failure is set, else
 * succeeds.
 */
#include "platform/program_launcher_recording.h"

namespace klangor {

LaunchResult ProgramLauncherRecording::start_detached(std::string_view program_name) {
    if (on_start) {
        on_start(program_name);
    }
    requested_.emplace_back(program_name);
    if (!failure.empty()) {
        return {false, failure};
    }
    return {true, {}};
}

} // namespace klangor
