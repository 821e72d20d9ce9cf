/*
 * Checks how read_command_line decides between starting the program and exiting, with which exit
 * code and what text on stdout and stderr. A table of argument lists runs through one
 * parameterised test: help and version print and exit with 0, the first of them wins, unknown
 * options exit with 2 and show usage, and the listed Qt options, with their values, pass through
 * to the program. Separate tests tie --version to program_version() and check the argc/argv
 * wrapper handle_command_line.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace klangor {
namespace {

// The program's name, display title and subtitle; help and version output are built from these.
constexpr ProgramInfo k_info{"klangor1", "KLANGOR 1", "Welches Muster erklingt?"};

CommandLineOutcome read(const std::vector<std::string_view>& args) {
    return read_command_line(args, k_info);
}

// name also becomes the test's name suffix, so it must be a valid gtest name.
struct Case {
    const char* name;
    std::vector<std::string_view> args;
    bool run_program;
    int exit_code;
    std::string_view out_contains; // empty: nothing on stdout
    std::string_view err_contains; // empty: nothing on stderr
};

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, DecidesRunOrExitAndWhatToPrint) {
    const Case& c = GetParam();
    const CommandLineOutcome outcome = read(c.args);
    EXPECT_EQ(outcome.run_program, c.run_program);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    // An empty expectation means the stream must be exactly empty, not just free of some text.
    if (c.out_contains.empty()) {
        EXPECT_EQ(outcome.standard_output, "");
    } else {
        EXPECT_NE(outcome.standard_output.find(c.out_contains), std::string::npos) << outcome.standard_output;
    }
    if (c.err_contains.empty()) {
        EXPECT_EQ(outcome.standard_error, "");
    } else {
        EXPECT_NE(outcome.standard_error.find(c.err_contains), std::string::npos) << outcome.standard_error;
    }
}

// Qt options that take a value consume the next argument even when it looks like an option of
// ours, so "-display --help" starts the program; a Qt option missing its value, or one not in the
// list, exits with 2.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        Case{"none", {}, true, 0, "", ""},
        Case{"help", {"--help"}, false, 0, "Aufruf: klangor1 [--help | --version]", ""},
        Case{"short_help", {"-h"}, false, 0, "KLANGOR 1 – Welches Muster erklingt?", ""},
        Case{"version", {"--version"}, false, 0, "klangor1 0.", ""},
        Case{"first_request_wins", {"--version", "--help"}, false, 0, "klangor1 0.", ""},
        Case{"unknown", {"--fullscreen"}, false, 2, "", "unbekannte Angabe „--fullscreen“"},
        Case{"unknown_shows_usage", {"x"}, false, 2, "", "Aufruf: klangor1"},
        Case{"unknown_before_help", {"--bogus", "--help"}, false, 2, "", "„--bogus“"},
        Case{"single_dash_version_is_not_ours", {"-version"}, false, 2, "", "„-version“"},
        Case{"qt_platform", {"-platform", "offscreen"}, true, 0, "", ""},
        Case{"qt_platform_double_dash", {"--platform", "offscreen"}, true, 0, "", ""},
        Case{"qt_session_restore", {"-session", "10d2e3f4"}, true, 0, "", ""},
        Case{"qt_style_joined", {"-style=fusion", "-reverse"}, true, 0, "", ""},
        Case{"qt_value_not_read_as_option", {"-display", "--help"}, true, 0, "", ""},
        Case{"qt_then_help", {"-platform", "offscreen", "--help"}, false, 0, "Aufruf:", ""},
        Case{"qt_option_without_value", {"-platform"}, false, 2, "", "nach „-platform“ fehlt ein Wert"},
        Case{"qt_joined_without_value", {"-style="}, false, 2, "", "„-style=“"},
        Case{"qt_option_not_in_the_list", {"-nograb"}, false, 2, "", "„-nograb“"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The --version line is exactly the program name, a space, program_version() and a newline.
TEST(ProgramVersion, IsTheProjectVersionInDottedForm) {
    const std::string_view version = program_version();
    ASSERT_FALSE(version.empty());
    EXPECT_NE(version.find('.'), std::string_view::npos);
    EXPECT_EQ(read({"--version"}).standard_output, "klangor1 " + std::string(version) + "\n");
}

// handle_command_line gives nullopt to go on running, or else the exit code, and prints its error
// text itself, so stderr is captured to check it.
TEST(HandleCommandLine, StartsTheProgramWithoutArgumentsAndStopsOnAnUnknownOne) {
    const char* const plain[] = {"klangor1"};
    EXPECT_EQ(handle_command_line(1, plain, k_info), std::nullopt);
    const char* const bad[] = {"klangor1", "--nope"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(handle_command_line(2, bad, k_info), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("„--nope“"), std::string::npos);
}

} // namespace
} // namespace klangor
