/*
 * Tests create_file_replacing and open_file_for_reading in a scratch folder unique to the process.
 * Opened files must carry close-on-exec, and replacing must give a fresh file instead of
 * truncating one that another handle still writes to. An open of a missing file, or a creation
 * inside a missing folder, gives null.
 */
#include "platform/file_open.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace klangor {
namespace {

namespace fs = std::filesystem;

// Binary mode, so the bytes are compared exactly as written, with no newline translation.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the descriptor flags under the stream; with FD_CLOEXEC set, a program started by exec does
// not inherit the file.
bool close_on_exec(std::FILE* file) {
    return (::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC) != 0;
}

class FileOpenTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps concurrent test runs apart, and TearDown removes
    // everything under it.
    fs::path root = fs::temp_directory_path() / ("klangor_file_open_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }
};

// Another program still writing into the file of that name keeps its own file; the new one starts empty
// and gets only what is written to it.
TEST_F(FileOpenTest, ReplacingNeverWritesIntoAFileStillOpenElsewhere) {
    const fs::path path = root / "out.wav";
    std::FILE* earlier = std::fopen(path.c_str(), "wb");
    ASSERT_NE(earlier, nullptr);
    std::fputs("earlier program, first part;", earlier);
    std::fflush(earlier);

    // The earlier writer flushed first, so if replacing reused and truncated that same file, its
    // bytes or its later second part would show up under the name.
    std::FILE* replacing = create_file_replacing(path.string());
    ASSERT_NE(replacing, nullptr);
    EXPECT_TRUE(close_on_exec(replacing));
    std::fputs("this program", replacing);
    std::fflush(replacing);
    std::fputs("earlier program, second part", earlier); // lands in its own, now nameless, file
    std::fclose(earlier);
    std::fclose(replacing);
    // Only the replacing file's bytes remain under the name.
    EXPECT_EQ(contents(path), "this program");
}

TEST_F(FileOpenTest, ReadingIsCloseOnExecAndMissingOrUncreatableFilesGiveNull) {
    const fs::path path = root / "in.wav";
    // The temporary stream writes and closes at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(path) << "RIFF";
    std::FILE* reading = open_file_for_reading(path.string());
    ASSERT_NE(reading, nullptr);
    EXPECT_TRUE(close_on_exec(reading));
    std::fclose(reading);

    EXPECT_EQ(open_file_for_reading((root / "missing.wav").string()), nullptr);
    // The folder "no" does not exist, and creation fails rather than making it.
    EXPECT_EQ(create_file_replacing((root / "no" / "folder.wav").string()), nullptr);
}

} // namespace
} // namespace klangor
