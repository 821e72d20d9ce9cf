#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/sound_output.h"
#include "sound/synth_fluidsynth.h"
#include "sound/wav_file_writer.h"

#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace klangor {
namespace {

constexpr int k_rate = 48000;

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint16_t u16_at(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Checks a 16-bit stereo PCM file of `sample_rate` and returns its number of frames.
std::uint32_t checked_frames(const std::vector<unsigned char>& bytes, int sample_rate) {
    EXPECT_GE(bytes.size(), 44U);
    if (bytes.size() < 44) {
        return 0;
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16U);
    EXPECT_EQ(u16_at(bytes, 20), 1U); // PCM
    EXPECT_EQ(u16_at(bytes, 22), 2U); // stereo
    EXPECT_EQ(u32_at(bytes, 24), static_cast<std::uint32_t>(sample_rate));
    EXPECT_EQ(u32_at(bytes, 28), static_cast<std::uint32_t>(sample_rate) * 4U);
    EXPECT_EQ(u16_at(bytes, 32), 4U);
    EXPECT_EQ(u16_at(bytes, 34), 16U);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    const std::uint32_t data_bytes = u32_at(bytes, 40);
    EXPECT_EQ(u32_at(bytes, 4), 36U + data_bytes);
    EXPECT_EQ(bytes.size(), 44U + data_bytes);
    return data_bytes / 4;
}

std::filesystem::path temp_file(const char* name) {
    // The process id keeps parallel runs on one machine apart.
    return std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name);
}

TEST(WavFileWriter, WritesHeaderSamplesAndFinalLength) {
    const auto path = temp_file("klangor_writer_test.wav");
    {
        WavFileWriter writer(path.string(), 44100);
        ASSERT_TRUE(writer.is_open());
        const std::vector<float> frames{0.0F, 1.0F, -1.0F, 0.5F, 2.0F, -3.0F}; // last pair clips
        writer.write(frames.data(), 3);
        std::vector<float> more(2 * 50000, 0.25F); // crosses the once-a-second header update
        writer.write(more.data(), 50000);
        writer.close();
        writer.close(); // harmless
    }
    const auto bytes = read_file(path);
    EXPECT_EQ(checked_frames(bytes, 44100), 50003U);
    const auto sample = [&](std::size_t index) {
        return static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * index));
    };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(1), 32767);
    EXPECT_EQ(sample(2), -32767);
    EXPECT_EQ(sample(3), 16384);
    EXPECT_EQ(sample(4), 32767);
    EXPECT_EQ(sample(5), -32767);
    std::filesystem::remove(path);
}

TEST(WavFileWriter, UnwritablePathIsReportedNotFatal) {
    WavFileWriter writer("/no/such/folder/x.wav", k_rate);
    EXPECT_FALSE(writer.is_open());
    const float frame[2] = {0.1F, 0.1F};
    writer.write(frame, 1);
    writer.close();
}

// Gives a constant level and counts the blocks asked for.
class ConstantRenderer final : public AudioRenderer {
public:
    void render_block(float* out, int frames, BlockTime /*heard*/) override {
        std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(frames), 0.1F);
        ++blocks;
    }
    int blocks = 0;
};

TEST(AudioDriverPaced, FileOutputIsAValidWavOfTheRenderedBlocks) {
    const auto path = temp_file("klangor_paced_test.wav");
    ClockVirtual clock(100);
    ConstantRenderer renderer;
    {
        AudioDriverPaced driver(k_rate, clock, path.string());
        ASSERT_TRUE(driver.open(renderer));
        EXPECT_EQ(driver.description(), path.string());
        // What the driver's thread does when each block is due, without the thread.
        for (int block = 0; block < 3; ++block) {
            driver.process_next_block();
        }
        driver.stop();
    }
    const auto bytes = read_file(path);
    EXPECT_EQ(checked_frames(bytes, k_rate), 3U * AudioDriverPaced::k_block_frames);
    EXPECT_EQ(renderer.blocks, 3);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, 44)), 3277); // 0.1 of full scale, what was rendered
    std::filesystem::remove(path);
}

TEST(SoundOutput, SilentSettingRunsWithoutLoadingAndOffersTheDevices) {
    ClockVirtual clock;
    SoundOutput sound(clock, "none", CardDriverFactory{});
    EXPECT_EQ(sound.notice(), "");
    EXPECT_EQ(sound.synth().state(), SynthFluidsynth::State::off);
    auto system = sound.make_midi_system();
    ASSERT_GE(system->device_count(), 1U);
    EXPECT_EQ(system->capabilities(0)->product_name, "KLANGOR Synthesizer");
    auto device = system->open(k_midi_mapper_id);
    ASSERT_NE(device, nullptr);
    device->short_message(0x403C90); // goes nowhere audible, and nothing breaks
}

TEST(SoundOutput, MissingCardFallsBackToSilenceWithTheNotice) {
    ClockVirtual clock;
    SoundOutput sound(clock, nullptr, [](int, const Clock&) { return std::unique_ptr<AudioDriver>(); });
    EXPECT_EQ(sound.engine().output_description(), "stumm");
    EXPECT_EQ(sound.notice().rfind(AudioEngine::k_no_card_notice, 0), 0U) << sound.notice();
}

} // namespace
} // namespace klangor
