/*
 * Checks that ProgramEnding runs its shutdown steps in one fixed order and only once, however the
 * end is asked for. The fixture gives it one callback per step, and each callback appends its own
 * name to steps, so a test compares the whole sequence with one expected list. The launcher's
 * start hook appends to the same list, which shows where a program switch falls between the steps.
 * Failures go to errors, which the tests read as text.
 */
#include "widgets/program_ending.h"

#include "platform/program_launcher_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace klangor {
namespace {

class ProgramEndingTest : public ::testing::Test {
protected:
    std::vector<std::string> steps;
    ProgramLauncherRecording launcher;
    std::ostringstream errors;

    // Sets the launcher's start hook before building, so the start is recorded in the same list as
    // the steps. with_launcher may be null, as the failure test does.
    ProgramEnding make(ProgramLauncher* with_launcher) {
        launcher.on_start = [this](std::string_view name) { steps.push_back("start " + std::string(name)); };
        return ProgramEnding({.end_playback = [this] { steps.emplace_back("end playback"); },
                              .close_midi = [this] { steps.emplace_back("close midi"); },
                              .close_window = [this] { steps.emplace_back("close window"); },
                              .release_wav_voice = [this] { steps.emplace_back("release voice"); },
                              .quit = [this] { steps.emplace_back("quit"); }},
                             with_launcher, "klangor1", "klangor2", errors);
    }
};

using Steps = std::vector<std::string>;

TEST_F(ProgramEndingTest, EveryWayEndsInTheSameOrderAndOnlyOnce) {
    const Steps ending{"end playback", "close midi", "close window", "release voice", "quit"};
    // Pointers to member functions, so one body covers both the exit menu and the window close.
    for (const auto request : {&ProgramEnding::exit_program, &ProgramEnding::close_requested}) {
        steps.clear();
        ProgramEnding end = make(&launcher);
        (end.*request)();
        EXPECT_TRUE(end.ending());
        // Each later request, a switch included, must leave steps unchanged once ending() is true.
        end.exit_program();
        end.close_requested();
        end.switch_program();
        EXPECT_EQ(steps, ending) << "later requests do nothing";
    }
    // Neither exit nor close starts the other program, and neither writes an error.
    EXPECT_TRUE(launcher.requested().empty());
    EXPECT_TRUE(errors.str().empty());
}

TEST_F(ProgramEndingTest, TheSwitchStartsTheOtherProgramAfterClosingAndBeforeQuitting) {
    ProgramEnding end = make(&launcher);
    end.switch_program();
    EXPECT_EQ(steps, (Steps{"end playback", "close midi", "close window", "release voice", "start klangor2",
                            "quit"}));
    EXPECT_TRUE(errors.str().empty());
}

TEST_F(ProgramEndingTest, AFailedStartIsOneLineOnStderrAndTheProgramEndsAllTheSame) {
    // Setting failure makes the recording launcher's start fail with this text, which the error
    // line then quotes after the program's own name.
    launcher.failure = "klangor2 wurde nicht gefunden";
    ProgramEnding end = make(&launcher);
    end.switch_program();
    EXPECT_EQ(steps.back(), "quit");
    EXPECT_EQ(errors.str(), "klangor1: Programmwechsel nicht möglich: klangor2 wurde nicht gefunden\n");

    // Swapping with a fresh stream empties errors for the second half.
    std::ostringstream().swap(errors);
    steps.clear();
    ProgramEnding without_launcher = make(nullptr);
    without_launcher.switch_program();
    EXPECT_EQ(steps.back(), "quit");
    const std::string written = errors.str();
    // Without a launcher, only the shape of the report is fixed: one line, and the program still
    // quits.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
}

TEST_F(ProgramEndingTest, EmptyStepsAreSkipped) {
    // Empty braces leave every step unset. Ending must still work and mark the program as ending
    // without calling any of them.
    ProgramEnding end({}, &launcher, "klangor1", "klangor2", errors);
    end.exit_program();
    EXPECT_TRUE(end.ending());
}

} // namespace
} // namespace klangor
