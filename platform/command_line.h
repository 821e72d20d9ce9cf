#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace klangor {

// What a program says about itself in its help and version text.
struct ProgramInfo {
    std::string_view command; // file name, e.g. "klangor1"
    std::string_view caption; // window caption, e.g. "KLANGOR 1"
    std::string_view purpose; // one German line: what the child does
};

// The version of the KLANGOR programs, e.g. "0.1".
std::string_view program_version();

// What the command line asks for: open the window, or print and end with `exit_code`.
struct CommandLineOutcome {
    bool run_program = true;
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

// Reads the arguments after the program name. Qt's own options (-platform, -display, -style, -session
// ...) are left for QApplication. No I/O, no Qt; any thread.
CommandLineOutcome read_command_line(std::span<const std::string_view> args, const ProgramInfo& info);

// Reads argv and prints what read_command_line decided. Returns the exit code when the program must end
// before any window exists (1 when the text could not be written), nothing when it should start. Call
// first in main().
std::optional<int> handle_command_line(int argc, const char* const* argv, const ProgramInfo& info);

} // namespace klangor
