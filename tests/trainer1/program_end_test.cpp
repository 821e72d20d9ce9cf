#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Polls `done` every 10 ms; gives up after a minute so a hang fails instead of blocking the run.
template <typename Done> bool eventually(Done done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::uint32_t le32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The RIFF size and the data chunk's size agree with the file's length.
::testing::AssertionResult valid_wave(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" ||
        std::string(bytes.data() + 8, 4) != "WAVE") {
        return ::testing::AssertionFailure() << "no RIFF WAVE header, " << bytes.size() << " bytes";
    }
    if (le32(bytes, 4) != bytes.size() - 8) {
        return ::testing::AssertionFailure()
               << "RIFF size " << le32(bytes, 4) << " for " << bytes.size() << " bytes";
    }
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32(bytes, at + 4);
        if (std::string(bytes.data() + at, 4) == "data") {
            if (at + 8 + size != bytes.size() || size == 0) {
                return ::testing::AssertionFailure() << "data size " << size << " at " << at;
            }
            return ::testing::AssertionSuccess();
        }
        at += 8 + size + (size & 1);
    }
    return ::testing::AssertionFailure() << "no data chunk";
}

class ProgramEndTest : public ::testing::TestWithParam<int> {};

// The whole program, offscreen, writing its sound to a file: a signal ends it in order, with a
// complete WAV file and exit code 0, not killed by the signal.
TEST_P(ProgramEndTest, ASignalEndsTheProgramInOrder) {
    const int signal_number = GetParam();
    std::string program = KLANGOR_PROGRAM_PATH;
    const fs::path wave = fs::temp_directory_path() /
                          (fs::path(program).filename().string() + "_end_" + std::to_string(::getpid()) +
                           "_" + std::to_string(signal_number) + ".wav");
    fs::remove(wave);
    // The program keeps its training record in the data folder: a fresh one, removed afterwards.
    const fs::path data = fs::temp_directory_path() / ("klangor1_end_data_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(signal_number));
    fs::remove_all(data);
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "KLANGOR_AUDIO_OUT=" + wave.string(),
                                         "HOME=" + fs::temp_directory_path().string(),
                                         "XDG_DATA_HOME=" + data.string()};
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults); // whatever this test runner ignores
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, envp.data()), 0);
    posix_spawnattr_destroy(&attributes);

    // The file is made after the signals are routed; the signal waits for the first sound in it, so a
    // slow start on a busy machine cannot leave nothing to check.
    constexpr std::uintmax_t k_header_bytes = 44;
    const bool started = eventually([&] {
        std::error_code error;
        return fs::file_size(wave, error) > k_header_bytes && !error;
    });
    ::kill(child, started ? signal_number : SIGKILL);
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(valid_wave(wave));
    EXPECT_TRUE(fs::exists(data / "klangor" / "verlauf.sqlite")) << "the record was opened there";
    fs::remove(wave);
    fs::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ProgramEndTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

} // namespace
