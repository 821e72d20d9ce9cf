#include "sound/audio_driver_manual.h"
#include "sound/audio_driver_paced.h"
#include "sound/audio_engine.h"
#include "sound/pcm_sink.h"
#include "sound/sound_output.h"
#include "sound/synth_fluidsynth.h"
#include "sound/wav_file_writer.h"

#include "platform/clock_virtual.h"
#include "tests/support/signal_analysis.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <span>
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
    const std::filesystem::path path = "/no/such/folder/x.wav";
    WavFileWriter writer(path.string(), k_rate);
    EXPECT_FALSE(writer.is_open());
    const float frame[2] = {0.1F, 0.1F};
    writer.write(frame, 1);
    EXPECT_EQ(writer.frames_written(), 0U) << "nothing counts as written";
    EXPECT_FALSE(writer.is_open()) << "a write does not open the file after all";
    writer.close();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Sounds a constant level from `tone_after_ms` after the first block's heard time on, placed by the time
// each block is heard, as the engine places a stamped tone; notes each block's heard time.
class ToneFromRenderer final : public AudioRenderer {
public:
    explicit ToneFromRenderer(double tone_after_ms)
        : tone_frame_(std::llround(tone_after_ms * k_rate / 1000.0)) {}

    void render_block(float* out, int frames, BlockTime heard) override {
        heard_ms.push_back(heard.base_ms + heard.offset_ms);
        const long long block_frame = std::llround((heard_ms.back() - heard_ms.front()) * k_rate / 1000.0);
        for (int i = 0; i < frames; ++i) {
            const float level = block_frame + i >= tone_frame_ ? 0.1F : 0.0F;
            out[2 * i] = level;
            out[2 * i + 1] = level;
        }
    }
    std::vector<double> heard_ms;

private:
    long long tone_frame_;
};

TEST(AudioDriverPaced, FileOutputIsAValidWavOfTheRenderedBlocksInTheirPlaces) {
    const auto path = temp_file("klangor_paced_test.wav");
    ClockVirtual clock(100);
    ToneFromRenderer renderer(8.0); // a tone 8 ms after the first frame: inside the second block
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
    // 256 frames at 48 kHz are 5.333 ms: the blocks are heard 0, 5.333 and 10.667 ms after the first.
    ASSERT_EQ(renderer.heard_ms.size(), 3U);
    EXPECT_NEAR(renderer.heard_ms[1] - renderer.heard_ms[0], 5.0 + 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(renderer.heard_ms[2] - renderer.heard_ms[0], 10.0 + 2.0 / 3.0, 1e-9);
    const auto bytes = read_file(path);
    EXPECT_EQ(checked_frames(bytes, k_rate), 3U * AudioDriverPaced::k_block_frames);
    // 8 ms at 48 kHz is frame 384: silence before it, 0.1 of full scale (3277) from it on.
    const auto left = [&](std::size_t frame) {
        return static_cast<std::int16_t>(u16_at(bytes, 44 + 4 * frame));
    };
    EXPECT_EQ(left(0), 0);
    EXPECT_EQ(left(383), 0);
    EXPECT_EQ(left(384), 3277);
    EXPECT_EQ(left(3 * AudioDriverPaced::k_block_frames - 1), 3277);
    std::filesystem::remove(path);
}

// Silence until a command arrives with block `busy_from` (never: -1); from then on the sound does not rest.
class RestingRenderer final : public AudioRenderer {
public:
    explicit RestingRenderer(int busy_from) : busy_from_(busy_from) {}
    void render_block(float* out, int frames, BlockTime heard) override {
        std::fill(out, out + 2 * frames, 0.0F);
        heard_ms.push_back(heard.base_ms + heard.offset_ms);
    }
    bool resting() const override {
        return busy_from_ < 0 || static_cast<int>(heard_ms.size()) <= busy_from_;
    }
    std::vector<double> heard_ms;

private:
    int busy_from_;
};

struct WakeCase {
    const char* name;
    int busy_from;                // block with which the sound stops resting; -1: never
    std::vector<double> wakes_ms; // when the thread wakes, after the first frame's due time
    std::vector<int> blocks;      // blocks rendered at each wake
    std::vector<double> next_ms;  // when it then plans to wake
};

class PacedOutputWakes : public ::testing::TestWithParam<WakeCase> {};

// A block is never rendered before it is due, whatever the wake: while the sound rests the thread wakes
// once per k_rest_wake_ms and renders the silence due by then in one go; as soon as a command is there it
// wakes for each block again, and a late wake-up catches up one block per turn.
TEST_P(PacedOutputWakes, RendersNoBlockBeforeItIsDueAndRestsBetweenWakes) {
    const WakeCase& row = GetParam();
    ClockVirtual clock(100);
    RestingRenderer renderer(row.busy_from);
    AudioDriverPaced driver(k_rate, clock, "");
    ASSERT_TRUE(driver.open(renderer));
    constexpr double k_block_ms = 16.0 / 3.0; // 256 frames at 48 kHz
    for (std::size_t wake = 0; wake < row.wakes_ms.size(); ++wake) {
        const std::size_t before = renderer.heard_ms.size();
        const double next_ms = driver.process_due_blocks(row.wakes_ms[wake]);
        EXPECT_EQ(static_cast<int>(renderer.heard_ms.size() - before), row.blocks[wake]) << "wake " << wake;
        EXPECT_NEAR(next_ms, row.next_ms[wake], 1e-9) << "wake " << wake;
        for (std::size_t block = before; block < renderer.heard_ms.size(); ++block) {
            EXPECT_LE(renderer.heard_ms[block] - renderer.heard_ms.front(), row.wakes_ms[wake] + 1e-9)
                << "block " << block;
            EXPECT_NEAR(renderer.heard_ms[block] - renderer.heard_ms.front(),
                        static_cast<double>(block) * k_block_ms, 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacedOutputWakes,
    ::testing::Values(
        // Resting: block 0 at once, then blocks 1..8 (due by 42.67 ms) at 45.33, the next wake 40 ms
        // after block 9 is due.
        WakeCase{"Resting", -1, {0.0, 45.5, 88.0}, {1, 8, 8}, {45.0 + 1.0 / 3.0, 88.0, 130.0 + 2.0 / 3.0}},
        // Sounding: one block per wake, at its due time; a wake 30 ms late renders one and catches up.
        WakeCase{
            "Sounding", 0, {0.0, 5.5, 40.0, 40.0}, {1, 1, 1, 1}, {16.0 / 3.0, 32.0 / 3.0, 16.0, 64.0 / 3.0}},
        // A command arrives with block 3 of a run of silence: the run stops there and the thread catches
        // up block by block, due at once.
        WakeCase{"CommandDuringRest",
                 3,
                 {0.0, 45.5, 45.5},
                 {1, 3, 1},
                 {45.0 + 1.0 / 3.0, 64.0 / 3.0, 80.0 / 3.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that stalls: its first write waits until the test opens the gate; it keeps what it is given.
class StallingDisk final : public PcmSink {
public:
    explicit StallingDisk(std::shared_future<void> gate) : gate_(std::move(gate)) {}

    void write_pcm(const std::int16_t* interleaved, int frames) override {
        if (!stalled_once_) {
            stalled_once_ = true;
            stalled_.set_value();
            gate_.wait();
        }
        samples_.insert(samples_.end(), interleaved, interleaved + 2 * static_cast<std::ptrdiff_t>(frames));
    }
    void close() override { closed_ = true; }

    std::future<void> stalled() { return stalled_.get_future(); }
    // Valid once the output has stopped.
    const std::vector<std::int16_t>& samples() const { return samples_; }
    bool closed() const { return closed_; }

private:
    std::shared_future<void> gate_;
    std::promise<void> stalled_;
    bool stalled_once_ = false;
    std::vector<std::int16_t> samples_;
    bool closed_ = false;
};

// A 10 ms tone at half scale every 100 ms, placed by its frame as the engine places a stamped tone.
class ToneEvery100Ms final : public AudioRenderer {
public:
    void render_block(float* out, int frames, BlockTime /*heard*/) override {
        for (int i = 0; i < frames; ++i, ++frame_) {
            const float level = frame_ % 4800 < 480 ? 0.5F : 0.0F;
            out[2 * i] = level;
            out[2 * i + 1] = level;
        }
    }

private:
    long long frame_ = 0;
};

// What the file holds of ToneEvery100Ms: 0.5 of full scale is 16384 in 16 bits (16383.5, to even).
std::int16_t rendered_sample(std::size_t frame) {
    return frame % 4800 < 480 ? 16384 : 0;
}

struct StallCase {
    const char* name;
    int stalled_blocks;        // rendered while the disk hangs
    std::uint64_t lost_blocks; // what the ring could not hold
};

class FileOutputDiskStall : public ::testing::TestWithParam<StallCase> {};

// The rendering goes on while the disk hangs; when the disk is back, the file has every tone at its frame:
// a stall the ring holds loses nothing, a longer one loses blocks as silence and shifts nothing.
TEST_P(FileOutputDiskStall, RenderingGoesOnAndEveryToneKeepsItsFrame) {
    const StallCase& row = GetParam();
    ClockVirtual clock(100);
    ToneEvery100Ms renderer;
    std::promise<void> gate;
    auto owned_disk = std::make_unique<StallingDisk>(gate.get_future().share());
    StallingDisk& disk = *owned_disk;
    std::future<void> stalled = disk.stalled();
    AudioDriverPaced driver(k_rate, clock, std::move(owned_disk), "disk");
    ASSERT_TRUE(driver.open(renderer));

    driver.process_next_block();
    stalled.wait(); // the writer thread hangs in the disk from now on
    for (int block = 0; block < row.stalled_blocks; ++block) {
        driver.process_next_block(); // returns: nothing here waits for the disk
    }
    // The first block is in the disk's hands; the ring holds the rest, up to its 1024 blocks.
    EXPECT_EQ(driver.blocks_waiting_for_disk(), 1 + std::min<std::uint64_t>(row.stalled_blocks, 1024));
    gate.set_value();
    while (driver.blocks_waiting_for_disk() > 0) {
        std::this_thread::yield(); // the disk is back: the writer catches up before more is rendered
    }
    const int total_blocks = 1 + row.stalled_blocks + 188; // one more second after the stall
    for (int block = 1 + row.stalled_blocks; block < total_blocks; ++block) {
        driver.process_next_block();
    }
    driver.stop();

    EXPECT_TRUE(disk.closed());
    EXPECT_EQ(driver.lost_blocks(), row.lost_blocks);
    const std::size_t frames = static_cast<std::size_t>(total_blocks) * AudioDriverPaced::k_block_frames;
    ASSERT_EQ(disk.samples().size(), 2 * frames);
    // Every frame as rendered, in its place; only the blocks the ring could not hold are silence.
    const std::size_t lost_from = (1 + 1024) * static_cast<std::size_t>(AudioDriverPaced::k_block_frames);
    const std::size_t lost_to = lost_from + row.lost_blocks * AudioDriverPaced::k_block_frames;
    std::size_t wrong_frames = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const bool lost = frame >= lost_from && frame < lost_to;
        const std::int16_t expected = lost ? 0 : rendered_sample(frame);
        wrong_frames += disk.samples()[2 * frame] != expected || disk.samples()[2 * frame + 1] != expected;
    }
    EXPECT_EQ(wrong_frames, 0U);
}

INSTANTIATE_TEST_SUITE_P(Stalls, FileOutputDiskStall,
                         ::testing::Values(StallCase{"HalfASecond", 94, 0}, // 94 blocks of 5.33 ms
                                           StallCase{"FiveSeconds", 938, 0},
                                           // 7 s: the ring holds 1024 of 1313 blocks.
                                           StallCase{"SevenSeconds", 1313, 1313 - 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_TRUE(device->takes_time_stamps()) << "the mapper leads to the embedded synthesizer";
    device->short_message(0x403C90); // goes nowhere audible, and nothing breaks
    EXPECT_EQ(sound.engine().dropped_command_count(), 0U) << "the engine took the note";
    EXPECT_EQ(sound.engine().output_description(), "stumm");
    EXPECT_EQ(sound.synth().state(), SynthFluidsynth::State::off) << "a note loads no soundfont";
}

TEST(SoundOutput, MissingCardFallsBackToSilenceWithTheNotice) {
    ClockVirtual clock;
    SoundOutput sound(clock, nullptr, [](int, const Clock&) { return std::unique_ptr<AudioDriver>(); });
    EXPECT_EQ(sound.engine().output_description(), "stumm");
    EXPECT_EQ(sound.notice().rfind(AudioEngine::k_no_card_notice, 0), 0U) << sound.notice();
}

// The program's end on an output rendered by hand: a piano tone sounds from 1020 (the clock at 1000, the
// output heard 20 ms after its stamps); the end comes at 1100 and fades the synthesizer over 40 ms, heard
// from 1120 to 1160. The wait covers that and the last faded block: 20 + 40 + 30 ms, until 1190.
// (Measured here: the tone peaks at 0.12..0.18, the tail after the fade at about 0.012 and falling.)
TEST(SoundOutput, TheEndFadesTheSoundingToneAndWaitsUntilTheFadeIsHeard) {
    ClockVirtual clock(1000);
    AudioDriverManual* card = nullptr;
    std::vector<double> waits_ms;
    SoundOutput sound(
        clock, nullptr,
        [&card](int rate, const Clock&) {
            auto manual = std::make_unique<AudioDriverManual>(rate, 1000, 20.0);
            card = manual.get();
            return manual;
        },
        [&](double ms) {
            waits_ms.push_back(ms);
            clock.advance(static_cast<std::uint32_t>(ms)); // the wait takes that long on the clock
        });
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(sound.synth().wait_until_loaded(std::chrono::seconds(30)));
    ASSERT_EQ(sound.synth().state(), SynthFluidsynth::State::ready) << "no General MIDI soundfont installed";
    const int rate = sound.engine().sample_rate();
    const auto frame_at = [rate](double heard_ms) {
        return static_cast<std::size_t>((heard_ms - 1000.0) * rate / 1000.0);
    };
    std::vector<float> heard(2 * frame_at(1300.0));
    auto device = sound.make_midi_system()->open(k_midi_mapper_id);
    ASSERT_NE(device, nullptr);
    device->short_message(0x007F3C90); // key 60, loud, held
    card->render(heard.data(), static_cast<int>(frame_at(1100.0)));

    clock.set(1100);
    sound.fade_out_and_wait();
    ASSERT_EQ(waits_ms.size(), 1U);
    EXPECT_DOUBLE_EQ(waits_ms[0], 90.0);
    card->render(heard.data() + 2 * frame_at(1100.0), static_cast<int>(frame_at(1300.0) - frame_at(1100.0)));

    const std::vector<float> left = left_channel(heard);
    const auto peak_between = [&](double from_ms, double to_ms) {
        return peak_level(
            std::span<const float>(left).subspan(frame_at(from_ms), frame_at(to_ms) - frame_at(from_ms)));
    };
    const float tone = peak_between(1100.0, 1120.0);
    EXPECT_GT(tone, 0.05F) << "the tone sounds until the fade is heard";
    const float fading = peak_between(1140.0, 1150.0);
    EXPECT_LT(fading, 0.7F * tone) << "the fade is heard from 1120";
    // Only the reverberation's faint tail is left once the fade is heard, and it dies away.
    const float tail = peak_between(1165.0, 1200.0);
    EXPECT_LT(tail, 0.1F * tone) << "20 dB down at least";
    EXPECT_GT(fading, tail) << "a fade, not a cut";
    EXPECT_LT(peak_between(1250.0, 1300.0), tail);
    EXPECT_GE(clock.time_ms(), 1160U) << "the wait ends once the fade has been heard";

    sound.finish();
    EXPECT_EQ(waits_ms.size(), 2U) << "finish fades and waits once more";
    sound.fade_out_and_wait();
    EXPECT_EQ(waits_ms.size(), 2U) << "after finish there is nothing to wait for";
}

} // namespace
} // namespace klangor
