#include "platform/clock_steady.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "record/training_record.h"
#include "sound/sound_output.h"
#include "sound/synth_fluidsynth.h"
#include "widgets/program_ending.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace klangor {
namespace {

namespace fs = std::filesystem;

// What a program holds open besides standard input, output and error: "fd -> target" for each, except
// the listing's own descriptor.
std::vector<std::string> descriptors_above_stderr(const fs::path& fd_folder, int listing_fd = -1) {
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(fd_folder)) {
        const int fd = std::stoi(entry.path().filename().string());
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (fd > 2 && fd != listing_fd && target != fd_folder.string()) {
            held.push_back(std::to_string(fd) + " -> " + target);
        }
    }
    return held;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything a program of ours opens at start-up: the sound output writing a WAV file, the MIDI
// devices (the system's sequencer where there is one), the record, the signal pipe.
struct OpenProgram {
    explicit OpenProgram(const fs::path& folder)
        : wave_path((folder / "out.wav").string()), sound(clock, wave_path.c_str(), nullptr),
          record(QString::fromStdString((folder / "verlauf.sqlite").string())),
          midi(sound.make_midi_system()), signal_router([](int /*signal_number*/) {}) {}

    // A program switched away from has played a while. Here the output has written a block once a
    // command stamped before it started has been placed, late. Guards against a hang only.
    void wait_until_sound_was_written() {
        EngineCommand full_volume;
        full_volume.kind = EngineCommand::Kind::gain;
        full_volume.source = static_cast<std::uint8_t>(sound.synth_source());
        full_volume.time_ms = clock.time_ms() - 1000;
        full_volume.value = 1.0F;
        sound.engine().send(full_volume);
        for (int i = 0; i < 3000 && sound.engine().late_command_count() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ClockSteady clock;
    std::string wave_path;
    SoundOutput sound;
    TrainingRecord record;
    std::unique_ptr<MidiSystem> midi;
    SignalRouter signal_router;
};

class ProgramSwitchTest : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("klangor_switch_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(root / "bin"); }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(ProgramSwitchTest, EveryDescriptorTheProgramOpensIsCloseOnExec) {
    // What the test runner handed down is not the program's doing.
    const std::vector<std::string> before = descriptors_above_stderr("/proc/self/fd");
    OpenProgram program(root);
    ASSERT_EQ(program.sound.engine().output_description(), program.wave_path);
    program.sound.synth().wait_until_loaded(std::chrono::minutes(2));
    std::vector<std::string> inherited;
    for (const std::string& held : descriptors_above_stderr("/proc/self/fd")) {
        if (std::find(before.begin(), before.end(), held) != before.end()) {
            continue;
        }
        const int fd = std::stoi(held);
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            inherited.push_back(held);
        }
    }
    EXPECT_TRUE(inherited.empty()) << "would pass to a started program: "
                                   << ::testing::PrintToString(inherited);
}

// The switch as the menu runs it, with the other program on PATH: a script that keeps a copy of the WAV
// file as it finds it, then lists what its shell holds.
TEST_F(ProgramSwitchTest, SwitchFinishesTheWavFileFirstAndTheOtherProgramHoldsNoneOfOurDescriptors) {
    const fs::path seen = root / "seen.wav";
    const fs::path listing = root / "fds.txt";
    const fs::path other = root / "bin" / "klangor2";
    const std::string part = listing.string() + ".part";
    std::ofstream(other) << "#!/bin/sh\ncp \"$KLANGOR_AUDIO_OUT\" '" << seen.string()
                         << "'\nls -l /proc/$$/fd > '" << part << "'\nmv '" << part << "' '"
                         << listing.string() << "'\n";
    fs::permissions(other, fs::perms::owner_all);

    OpenProgram program(root);
    program.wait_until_sound_was_written();
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("KLANGOR_AUDIO_OUT", program.wave_path.c_str(), 1);
    ProgramLauncherProcess launcher;
    launcher.set_before_start([&program] { program.sound.finish(); });
    std::ostringstream errors;
    ProgramEnding ending({}, &launcher, "klangor1", "klangor2", errors);
    ending.switch_program();
    ::setenv("PATH", old_path.c_str(), 1);
    ::setenv("KLANGOR_AUDIO_OUT", "none", 1);
    EXPECT_EQ(errors.str(), "");

    // Guard against a hang only; no time is asserted.
    for (int i = 0; i < 3000 && !fs::exists(listing); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(listing)) << "the other program did not run";
    std::istringstream lines(read_all(listing));
    std::vector<std::pair<int, std::string>> entries;
    std::vector<std::string> standard_streams;
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue; // the "total" line
        }
        const std::size_t name_start = line.rfind(' ', arrow - 1) + 1;
        const int fd = std::stoi(line.substr(name_start, arrow - name_start));
        entries.emplace_back(fd, line.substr(arrow + 4));
        if (fd <= 2) {
            standard_streams.push_back(entries.back().second);
        }
    }
    std::vector<std::string> held;
    for (const auto& [fd, target] : entries) {
        // The shell reads its script, and keeps a copy of its output while it redirects ls's.
        const bool own =
            target == other.string() ||
            std::find(standard_streams.begin(), standard_streams.end(), target) != standard_streams.end();
        if (fd > 2 && !own) {
            held.push_back(std::to_string(fd) + " -> " + target);
        }
    }
    EXPECT_TRUE(held.empty()) << "inherited: " << ::testing::PrintToString(held);

    // The file it found was complete: the header's sizes agree with its length, and it holds sound time.
    const std::string wave = read_all(seen);
    ASSERT_GE(wave.size(), 44U);
    EXPECT_EQ(le32(wave, 4), wave.size() - 8);
    EXPECT_EQ(le32(wave, 40), wave.size() - 44);
    EXPECT_GT(wave.size(), 44U);
}

} // namespace
} // namespace klangor
