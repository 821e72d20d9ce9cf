/*
 * Decides, before any window exists, whether to start the program. Help or version end it with
 * text on stdout. Qt's own options are skipped, together with their separate value, so
 * QApplication can read them. Any other argument ends it with exit code 2 and the problem plus the
 * help text on stderr. handle_command_line drops the program name, runs read_command_line and
 * prints the outcome.
 */
#include "platform/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace klangor {
namespace {

// Kept apart from 1, which handle_command_line returns when the text could not be written.
constexpr int k_exit_usage = 2;

// Options every Qt program understands. A session manager restores a program with -session, so
// refusing them would stop the program at login; QApplication reads them after us.
constexpr std::array<std::string_view, 11> k_qt_options_with_value = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin",     "-display", "-style", "-stylesheet",
    "-session",  "-qwindowgeometry",    "-qwindowtitle",  "-qwindowicon"};
// These carry their value after "=", so they stand alone: "-style=fusion" is complete, but a bare
// "-style=" matches neither list and is reported as unknown.
constexpr std::array<std::string_view, 2> k_qt_options_with_value_joined = {"-style=", "-stylesheet="};
constexpr std::string_view k_qt_flag = "-reverse";

std::string help_text(const ProgramInfo& info) {
    std::string text;
    text += std::string(info.caption) + " – " + std::string(info.purpose) + "\n\n";
    text += "Aufruf: " + std::string(info.command) + " [--help | --version]\n\n";
    text += "Ohne Angaben öffnet sich das Programmfenster; alles Weitere stellt man dort ein.\n\n";
    text += "Angaben:\n";
    text += "  -h, --help     diese Hilfe zeigen und beenden\n";
    text += "  --version      die Versionsnummer zeigen und beenden\n\n";
    text += "Die allgemeinen Qt-Angaben (-platform, -display, -style, -session ...) gibt das Programm an Qt "
            "weiter.\n\n";
    text += "Umgebung:\n";
    text += "  KLANGOR_AUDIO_OUT  nicht gesetzt: Soundkarte; \"none\": stumm;\n";
    text += "                     Pfad einer .wav-Datei: der Klang wird in diese Datei geschrieben\n";
    return text;
}

// Qt accepts "--platform" as well as "-platform".
std::string_view as_qt_option(std::string_view arg) {
    // Only one dash is removed, so "--style" matches "-style" and "--style=fusion" matches the
    // joined form.
    if (arg.starts_with("--")) {
        arg.remove_prefix(1);
    }
    return arg;
}

bool is_qt_option_with_value(std::string_view arg) {
    return std::find(k_qt_options_with_value.begin(), k_qt_options_with_value.end(), as_qt_option(arg)) !=
           k_qt_options_with_value.end();
}

bool is_complete_qt_option(std::string_view arg) {
    const std::string_view option = as_qt_option(arg);
    if (option == k_qt_flag) {
        return true;
    }
    return std::any_of(k_qt_options_with_value_joined.begin(), k_qt_options_with_value_joined.end(),
                       [option](std::string_view prefix) {
                           return option.starts_with(prefix) && option.size() > prefix.size();
                       });
}

CommandLineOutcome usage_error(const ProgramInfo& info, const std::string& problem) {
    CommandLineOutcome outcome;
    outcome.run_program = false;
    outcome.exit_code = k_exit_usage;
    outcome.standard_error = std::string(info.command) + ": " + problem + "\n\n" + help_text(info);
    return outcome;
}

} // namespace

std::string_view program_version() {
    return KLANGOR_VERSION;
}

CommandLineOutcome read_command_line(std::span<const std::string_view> args, const ProgramInfo& info) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Arguments are checked in order, so anything before "--help" still counts: "-x
            // --help" gives a usage error, not the help.
            return {false, 0, help_text(info), {}};
        }
        if (arg == "--version") {
            return {false, 0, std::string(info.command) + " " + std::string(program_version()) + "\n", {}};
        }
        if (is_complete_qt_option(arg)) {
            continue;
        }
        if (is_qt_option_with_value(arg)) {
            // A value-taking option in last place has nothing to take. The next argument is taken
            // unread, so "-display --help" starts the program with "--help" as the display.
            if (i + 1 == args.size()) {
                return usage_error(info, "nach „" + std::string(arg) + "“ fehlt ein Wert");
            }
            ++i;
            continue;
        }
        return usage_error(info, "unbekannte Angabe „" + std::string(arg) + "“");
    }
    // No arguments, or only Qt's, leave the default outcome: run the program.
    return {};
}

std::optional<int> handle_command_line(int argc, const char* const* argv, const ProgramInfo& info) {
    // The program name is skipped when argc is at least 1; with argc 0 or below both ends are
    // equal and the list is empty.
    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
    const CommandLineOutcome outcome = read_command_line(args, info);
    if (outcome.run_program) {
        return std::nullopt;
    }
    std::fputs(outcome.standard_error.c_str(), stderr);
    // A help text lost on a full disk or a closed pipe must not look like success to a script.
    if (std::fputs(outcome.standard_output.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        return 1;
    }
    return outcome.exit_code;
}

} // namespace klangor
