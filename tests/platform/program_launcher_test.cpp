/*
 * Tests locate_program, which looks up a bare program name first in the given own folder and then
 * in the PATH entries in order, accepting only executable files. It also tests
 * ProgramLauncherProcess, which starts a program found on PATH detached, and
 * ProgramLauncherRecording, which records each request and fails with a set message. Scratch
 * folders live under a temporary folder unique to the process, removed after each test.
 */
#include "platform/program_launcher_process.h"
#include "platform/program_launcher_recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace klangor {
namespace {

namespace fs = std::filesystem;

// A scratch folder with "own" (our executable's folder) and two PATH folders.
class LocateProgramTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("klangor_launcher_" + std::to_string(::getpid()));
    fs::path own = root / "own";
    fs::path first = root / "first";
    fs::path second = root / "second";

    void SetUp() override {
        for (const fs::path& folder : {own, first, second}) {
            fs::create_directories(folder);
        }
    }
    void TearDown() override { fs::remove_all(root); }

    // Executable files get all owner permissions; the others get only read and write, which is
    // what the own_not_executable case relies on.
    static void make_file(const fs::path& path, bool executable, const std::string& body = "#!/bin/sh\n") {
        std::ofstream(path) << body;
        fs::permissions(path,
                        executable ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
    }
    // First is listed before second, so first is searched first.
    std::string path_list() const { return first.string() + ":" + second.string(); }
};

TEST_F(LocateProgramTest, OwnFolderComesBeforePathAndPathIsReadInOrder) {
    struct Case {
        const char* name;
        bool in_own, in_first, in_second;
        bool own_executable;
        std::optional<fs::path> expected;
    };
    // The cases show the order: own wins when it holds an executable, first beats second, and a
    // non-executable file in own falls through to PATH.
    const Case cases[] = {
        {"everywhere", true, true, true, true, own / "everywhere"},
        {"path_only", false, true, true, true, first / "path_only"},
        {"second_only", false, false, true, true, second / "second_only"},
        {"own_not_executable", true, false, true, false, second / "own_not_executable"},
        {"nowhere", false, false, false, true, std::nullopt},
    };
    // Each case uses its own name for its files, so files left by earlier cases cannot match later
    // ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.in_own) {
            make_file(own / c.name, c.own_executable);
        }
        if (c.in_first) {
            make_file(first / c.name, true);
        }
        if (c.in_second) {
            make_file(second / c.name, true);
        }
        const auto found = locate_program(c.name, own.string(), path_list());
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(fs::path(*found), *c.expected);
        }
    }
}

TEST_F(LocateProgramTest, EmptyPathEntriesAndPathsInTheNameAreNotFollowed) {
    make_file(first / "tool", true);
    // Running from first means that a lookup treating an empty PATH entry as the current folder
    // would find tool; the old folder is restored straight after, so later lines do not run there.
    const fs::path cwd = fs::current_path();
    fs::current_path(first);
    EXPECT_FALSE(locate_program("tool", "", "::")) << "an empty entry is not the current folder";
    fs::current_path(cwd);
    // A name containing a path, absolute or relative, is not looked up, and neither is an empty
    // name.
    EXPECT_FALSE(locate_program((first / "tool").string(), "", ""));
    EXPECT_FALSE(locate_program("../first/tool", own.string(), ""));
    EXPECT_FALSE(locate_program("", own.string(), path_list()));
}

TEST_F(LocateProgramTest, StartsTheProgramDetached) {
    // The started script leaves a mark with a shell built-in (its PATH is the scratch one); the
    // launcher finds it on PATH.
    const fs::path mark = second / "ran";
    make_file(second / "klangor_probe", true, "#!/bin/sh\n: > '" + mark.string() + "'\n");
    // setenv changes PATH for the whole process, so the old value is kept and put back right after
    // both starts.
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", path_list().c_str(), 1);
    ProgramLauncherProcess launcher;
    const LaunchResult result = launcher.start_detached("klangor_probe");
    const LaunchResult missing = launcher.start_detached("klangor_no_such_program");
    ::setenv("PATH", old_path.c_str(), 1);

    EXPECT_TRUE(result.started) << result.problem;
    EXPECT_FALSE(missing.started);
    // The failure message must name the program that was not found.
    EXPECT_NE(missing.problem.find("klangor_no_such_program"), std::string::npos) << missing.problem;
    // Guard against a hang only; no time is asserted.
    for (int i = 0; i < 2000 && !fs::exists(mark); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(mark));
}

TEST(ProgramLauncherRecordingTest, RecordsEveryRequestAndFailsWhenTold) {
    ProgramLauncherRecording launcher;
    EXPECT_TRUE(launcher.start_detached("klangor2").started);
    // Once failure is set, starts fail with that text as their problem, and both requests are
    // still recorded.
    launcher.failure = "nicht gefunden";
    const LaunchResult failed = launcher.start_detached("klangor2");
    EXPECT_FALSE(failed.started);
    EXPECT_EQ(failed.problem, "nicht gefunden");
    EXPECT_EQ(launcher.requested(), (std::vector<std::string>{"klangor2", "klangor2"}));
}

} // namespace
} // namespace klangor
