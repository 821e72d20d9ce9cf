/*
 * End-to-end tests of the command-line renderer. Each test runs the tool as a child process, reads
 * its 16-bit stereo WAVE output back with the program's own wave reader and measures the left
 * channel. The fixture gives every test a scratch folder that is removed afterwards, run_render
 * turns the outcome into an exit code, and rms and find_onset locate tones in time at 48 kHz. The
 * checks cover onset timing, determinism, instrument choice, exit codes 2 for usage errors and 1
 * for failures, and that failing runs leave no file behind.
 */
#include "sound/ds_wave_files.h"
#include "sound/wave_format_record.h"
#include "tests/support/signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace klangor {
namespace {

namespace fs = std::filesystem;

constexpr int k_rate = 48000;

int run_render(const std::string& arguments) {
    // Diagnostics are discarded. A child that ended by a signal yields -1, so it can never match
    // an expected exit code.
    const std::string command = std::string(KLANGOR_RENDER_PATH) + " " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The left channel of a 16-bit stereo file written by the renderer, read with the program's own reader.
std::vector<float> read_left_channel(const fs::path& path) {
    std::unique_ptr<RiffFile> file;
    std::unique_ptr<WaveFormatRecord> format;
    RiffChunk riff{};
    RiffChunk data{};
    // Each reader step is expected to return 0. If the open fails, nothing is read and an empty
    // vector comes back.
    EXPECT_EQ(open_wave(path.c_str(), file, format, riff), 0U);
    if (!file) {
        return {};
    }
    EXPECT_EQ(find_wave_data(file.get(), data, riff), 0U);
    // The buffer is sized to the amount of data the reader reports as available.
    std::vector<std::uint8_t> bytes(available_wave_data(file.get(), data));
    std::uint32_t bytes_read = 0;
    EXPECT_EQ(read_wave_data(file.get(), bytes, bytes_read, data), 0U);
    close_wave(file, format);
    std::vector<float> left;
    // Four bytes per stereo frame, left first, little-endian; a trailing partial frame is skipped.
    // For example, bytes 0x34 0x12 become 4660 / 32768 ≈ 0.142.
    for (std::size_t i = 0; i + 3 < bytes_read; i += 4) {
        const auto sample = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
        left.push_back(static_cast<float>(sample) / 32768.0F);
    }
    return left;
}

float rms(const std::vector<float>& mono, double from_ms, double to_ms) {
    // Milliseconds become frames at 48 per ms. Negative bounds clamp to 0 and the end clamps to
    // the signal, so 1601 to 1800 ms covers frames 76848 to 86400. An empty or inverted range
    // gives 0.
    const auto from = static_cast<std::size_t>(std::max(0.0, from_ms) * k_rate / 1000);
    const auto to = std::min(mono.size(), static_cast<std::size_t>(std::max(0.0, to_ms) * k_rate / 1000));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(mono[i]) * mono[i];
    }
    return to > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) : 0.0F;
}

class KlangorRenderTest : public ::testing::Test {
protected:
    // The process id keeps test binaries that run at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("klangor-render-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(KlangorRenderTest, TonesStartWhereTempoAndArticulationPutThem) {
    // Task 0 of trainer 1: three beats of level 1. At 1800 ms a beat and 0.30 articulation each tone
    // sounds 541 ms; every step comes 1 ms after the beat, as the scheduler compares strictly.
    const fs::path out = dir / "task0.wav";
    ASSERT_EQ(run_render("--trainer 1 --task 0 --tempo 1800 --articulation 0.30 -o " + out.string()), 0);
    const std::vector<float> left = read_left_channel(out);
    const double expected[] = {0, 1801, 3602};
    // The expected length is 6903 ms, about 331344 frames, within 1 ms.
    EXPECT_NEAR(left.size() / 48.0, 3602 + 1801 + 1500, 1.0) << "the pattern and a release tail";

    std::vector<double> onsets;
    for (const double at : expected) {
        if (at > 0) {
            // The previous tone ends long before this window, so the last 200 ms before each later
            // beat must be quiet.
            EXPECT_LT(rms(left, at - 200, at - 1), 0.001F) << "silence after the tone stopped, before " << at;
        }
        EXPECT_GT(rms(left, at + 1, at + 100), 0.01F) << "a tone at " << at;
        // The search starts 5 ms early, so an onset that comes slightly early is still found.
        const auto from = static_cast<std::size_t>(std::max(0.0, at - 5) * k_rate / 1000);
        const auto onset = find_onset(left, 0.005F, from);
        ASSERT_TRUE(onset.has_value());
        onsets.push_back(static_cast<double>(*onset) * 1000.0 / k_rate);
    }
    // Onsets are in ms. 64 frames at 48 kHz is 1.33 ms, which fits inside the 1.4 ms tolerance
    // below.
    EXPECT_LT(onsets[0], 6.0) << "the first tone starts at once";
    // The synthesizer starts notes on 64-frame blocks: within 1.4 ms of the step.
    EXPECT_NEAR(onsets[1] - onsets[0], 1801, 1.4);
    EXPECT_NEAR(onsets[2] - onsets[1], 1801, 1.4);
}

TEST_F(KlangorRenderTest, TheSameRequestGivesTheSameFile) {
    const fs::path first = dir / "a.wav";
    const fs::path second = dir / "b.wav";
    ASSERT_EQ(run_render("--trainer 2 --task 46 -o " + first.string()), 0);
    ASSERT_EQ(run_render("--trainer 2 --task 46 -o " + second.string()), 0);
    // Two separate runs with the same arguments must give sample-identical left channels.
    EXPECT_EQ(read_left_channel(first), read_left_channel(second));
}

TEST_F(KlangorRenderTest, AProgramOutsideTheInstrumentMenuSoundsItsOwnInstrument) {
    // Program 40 (a violin) is in no menu of the programs, but the tool takes any General MIDI program:
    // it must not fall back to the piano the synthesizer starts with.
    const fs::path piano = dir / "piano.wav";
    const fs::path violin = dir / "violin.wav";
    ASSERT_EQ(run_render("--trainer 1 --task 0 --program 0 -o " + piano.string()), 0);
    ASSERT_EQ(run_render("--trainer 1 --task 0 --program 40 -o " + violin.string()), 0);
    const std::vector<float> piano_left = read_left_channel(piano);
    const std::vector<float> violin_left = read_left_channel(violin);
    // The first 100 ms must carry sound, and the file must differ from the program-0 render of the
    // same task.
    EXPECT_GT(rms(violin_left, 1, 100), 0.01F) << "the violin sounds";
    EXPECT_NE(piano_left, violin_left);
}

TEST_F(KlangorRenderTest, BadArgumentsAreAUsageErrorAndWriteNothing) {
    const fs::path out = dir / "x.wav";
    // Each call changes one thing about a valid call: an out-of-range value, a missing output, a
    // non-numeric task, an unknown option or a missing value. Every one must exit with 2.
    const std::string cases[] = {
        "--trainer 3 --task 0 -o " + out.string(),
        "--trainer 1 --task 56 -o " + out.string(),
        "--trainer 1 --task 0 --tempo 100 -o " + out.string(),
        "--trainer 1 --task 0 --articulation 0.9 -o " + out.string(),
        "--trainer 1 --task 0 --program 128 -o " + out.string(),
        "--trainer 1 --task 0",
        "--trainer 1 --task zero -o " + out.string(),
        "--trainer 1 --task 0 --loud -o " + out.string(),
        "--trainer",
    };
    for (const std::string& arguments : cases) {
        EXPECT_EQ(run_render(arguments), 2) << arguments;
    }
    // One check after all cases: none of them may have created the output.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(KlangorRenderTest, AnUnwritablePathFailsWithoutLeavingAFile) {
    const fs::path missing_dir = dir / "no" / "such" / "dir" / "out.wav";
    // Exit code 1, unlike 2 for usage errors, marks a run that could not write its result.
    EXPECT_EQ(run_render("--trainer 1 --task 2 -o " + missing_dir.string()), 1);
    EXPECT_FALSE(fs::exists(missing_dir));
    // A directory in the way of the final name: the rendering works, the rename does not.
    const fs::path occupied = dir / "occupied.wav";
    fs::create_directories(occupied / "inside");
    EXPECT_EQ(run_render("--trainer 1 --task 2 -o " + occupied.string()), 1);
    // The directory in the way must survive, and the temporary .part file must be gone.
    EXPECT_TRUE(fs::is_directory(occupied));
    EXPECT_FALSE(fs::exists(dir / "occupied.wav.part"));
}

TEST_F(KlangorRenderTest, WavModeSoundsTheRecordingExactlyOnTheBeatGridAtTheWavPitch) {
    // Task 0 of trainer 1 at the default tempo: three tones of level 1 (26200 Hz), steps 1 ms after each
    // beat. The piano recording is key 60 (261.63 Hz) at 44100 Hz.
    if (!fs::exists(fs::path(KLANGOR_RENDER_PATH).parent_path() / "piano.wav")) {
        // The recordings sit beside the tool; without them the test is skipped rather than failed.
        GTEST_SKIP() << "no instrument recordings: the build found no General MIDI soundfont";
    }
    const fs::path out = dir / "wav.wav";
    ASSERT_EQ(run_render("--trainer 1 --task 0 --wav -o " + out.string()), 0);
    const std::vector<float> left = read_left_channel(out);
    ASSERT_FALSE(left.empty());
    EXPECT_NE(left[0], 0.0F) << "the first tone from the first frame";
    // Beats at 1001 and 2002 ms fall on frames 48048 and 96096. The frame before each must be
    // exactly zero and the beat frame itself must not be, which makes the grid sample-exact.
    for (const std::size_t beat_frame : {std::size_t{1001 * 48}, std::size_t{2002 * 48}}) {
        EXPECT_EQ(left[beat_frame - 1], 0.0F) << "silence before the tone at frame " << beat_frame;
        EXPECT_NE(left[beat_frame], 0.0F) << "the tone starts on its frame " << beat_frame;
    }
    // Skips 100 ms (4800 frames) of attack and analyses 200 ms (9600 frames), more than the 1920
    // samples estimate_pitch_hz needs at 48 kHz.
    const std::span<const float> steady(left.data() + 1001 * 48 + 4800, 9600);
    const std::optional<double> pitch = estimate_pitch_hz(steady, k_rate);
    ASSERT_TRUE(pitch.has_value());
    // The expected pitch is about 155.4 Hz, with a 1 % tolerance of about 1.55 Hz.
    EXPECT_NEAR(*pitch, 26200.0 / 44100.0 * 261.63, 26200.0 / 44100.0 * 261.63 * 0.01);
}

TEST_F(KlangorRenderTest, ARecordingThatCannotBeUsedPrintsTheReportAndWritesNothing) {
    const fs::path out = dir / "x.wav";
    // A recording file that does not exist fails with 1, not the usage code 2.
    EXPECT_EQ(run_render("--trainer 1 --task 0 --instrument-file " + (dir / "none.wav").string() + " -o " +
                         out.string()),
              1);
    const fs::path adpcm = dir / "adpcm.wav";
    {
        // A format chunk of tag 2 (ADPCM), extra size 0, and some data.
        const unsigned char bytes[] = {'R', 'I', 'F',  'F',  46, 0, 0, 0, 'W', 'A', 'V', 'E',  'f',
                                       'm', 't', ' ',  18,   0,  0, 0, 2, 0,   1,   0,   0x44, 0xAC,
                                       0,   0,   0x88, 0x58, 1,  0, 2, 0, 16,  0,   0,   0,    'd',
                                       'a', 't', 'a',  4,    0,  0, 0, 1, 2,   3,   4};
        std::ofstream file(adpcm, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    // Here stderr goes to err.txt instead of being discarded, so the printed report can be
    // checked.
    const std::string command = std::string(KLANGOR_RENDER_PATH) +
                                " --trainer 1 --task 0 --instrument-file " + adpcm.string() + " -o " +
                                out.string() + " 2>" + (dir / "err.txt").string();
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    std::ifstream err(dir / "err.txt");
    const std::string printed((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // The report must appear verbatim, including its carriage returns.
    EXPECT_NE(printed.find("\r\rThe specified wave format is not supported.\r\r"), std::string::npos)
        << printed;
    // With --wav, program 1 has no recording, and the tool treats that as a usage error (2).
    EXPECT_EQ(run_render("--trainer 1 --task 0 --wav --program 1 -o " + out.string()), 2)
        << "no recording of program 1";
    // None of the failing runs in this test may have left the output behind.
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
} // namespace klangor
