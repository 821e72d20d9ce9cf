/*
 * Tests that AudioEngine applies timed commands at the right output frame, through a manual driver
 * that renders blocks only when asked. A command's frame is (time − origin + latency) ms × 48 at
 * 48 kHz, and it must not depend on block size. Ties keep the order sent; late starts are dropped
 * while stops and controllers still apply; withdrawals cancel pending commands; a full queue
 * refuses commands. RecordingSource logs the frame at which each command reaches it, and
 * WakingSource checks that idle sources are skipped. FakeCard and SleepingOutput stand in for real
 * drivers to test which output is chosen, the fallback notices and the wakes.
 */
#include "sound/audio_engine.h"

#include "platform/clock_virtual.h"
#include "tests/support/manual_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace klangor {
namespace {

// At 48000 frames per second, 1 ms is 48 frames; every expected frame below is worked out that
// way.
constexpr int k_rate = 48000;

// Notes each command with the output frame at which it was applied, and adds a constant level.
class RecordingSource final : public AudioSource {
public:
    // frame is how many frames this source had rendered when the command reached it, which gives
    // its position in the output.
    struct Applied {
        EngineCommand command;
        long long frame;
        int frames_until_due;
    };

    // level is added to every sample. lead_frames is reported as the source's command lead.
    explicit RecordingSource(float level = 0.0F, int lead_frames = 0)
        : level_(level), lead_frames_(lead_frames) {}

    int command_lead_frames() const override { return lead_frames_; }

    void process_command(const EngineCommand& command, int frames_until_due) override {
        // frames_until_due is stored so tests can see how far ahead of its frame a command
        // arrived.
        applied.push_back({command, frames_, frames_until_due});
    }
    // The mix is interleaved stereo, so one frame is 2 floats. Adding rather than assigning lets
    // several sources sum.
    void render_add(float* mix, int frames) override {
        for (int i = 0; i < 2 * frames; ++i) {
            mix[i] += level_;
        }
        frames_ += frames;
    }

    std::vector<Applied> applied;

private:
    float level_;
    int lead_frames_;
    long long frames_ = 0;
};

// Builds a MIDI command with only its time and packed message set; all other fields keep their
// defaults.
EngineCommand midi_at(std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand command;
    command.time_ms = time_ms;
    command.message = message;
    return command;
}

struct EngineFixture {
    explicit EngineFixture(std::uint32_t origin_ms, double latency_ms = 0.0) {
        // A raw pointer is kept before ownership moves into the engine, so the test can still read
        // applied.
        auto owned = std::make_unique<RecordingSource>();
        source = owned.get();
        engine.add_source(std::move(owned));
        manual = &start_manual_output(engine, origin_ms, latency_ms);
    }

    // Renders total_frames in block_frames pieces; the last piece is shorter when the block size
    // does not divide the total.
    void render(int total_frames, int block_frames) {
        std::vector<float> buffer(2 * static_cast<std::size_t>(block_frames));
        for (int done = 0; done < total_frames; done += block_frames) {
            manual->render(buffer.data(), std::min(block_frames, total_frames - done));
        }
    }

    // Declared first, so the engine exists before the constructor body hands it the source and the
    // driver.
    AudioEngine engine{k_rate};
    RecordingSource* source = nullptr;
    AudioDriverManual* manual = nullptr;
};

struct PlacementCase {
    std::uint32_t origin_ms;
    std::uint32_t send_ms;
    double latency_ms;
    int block_frames;
    long long expected_frame;
};

class CommandPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Worked out from the table: 1100 − 1000 = 100 ms gives 4800; with 7.5 ms latency, 107.5 ms gives
// 5160; 1 ms gives 48. An origin 10 below 2^32 with a send time of 90 is still 100 ms, giving
// 4800.
TEST_P(CommandPlacement, LandsOnTheFrameOfItsSendTimePlusLatencyWhateverTheBlockSize) {
    const PlacementCase& row = GetParam();
    EngineFixture fixture(row.origin_ms, row.latency_ms);
    fixture.engine.send(midi_at(row.send_ms, 0x403C90));
    // 20000 frames is more than any expected frame, so the command has certainly been applied by
    // the end.
    fixture.render(20000, row.block_frames);
    ASSERT_EQ(fixture.source->applied.size(), 1U);
    EXPECT_EQ(fixture.source->applied[0].frame, row.expected_frame);
    EXPECT_EQ(fixture.engine.late_command_count(), 0U);
}

// Block sizes 64, 256, 333 and 20000 must all give frame 4800.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandPlacement,
    ::testing::Values(PlacementCase{1000, 1100, 0.0, 256, 4800}, PlacementCase{1000, 1100, 0.0, 64, 4800},
                      PlacementCase{1000, 1100, 0.0, 333, 4800}, PlacementCase{1000, 1100, 0.0, 20000, 4800},
                      PlacementCase{1000, 1100, 7.5, 256, 5160}, PlacementCase{1000, 1000, 0.0, 256, 0},
                      PlacementCase{1000, 1001, 0.0, 1, 48},
                      // the 32-bit clock wraps between origin and send time
                      PlacementCase{0xFFFFFFF6U, 90, 0.0, 256, 4800}));

TEST(AudioEngine, AtEqualTimesAppliesInTheOrderSent) {
    EngineFixture fixture(0);
    fixture.engine.send(midi_at(50, 0x403C90)); // note on
    fixture.engine.send(midi_at(50, 0x007BB0)); // all notes off: must come after the note it stops
    fixture.engine.send(midi_at(50, 0x003C80)); // note off
    fixture.engine.send(midi_at(50, 0x403C90)); // the same key struck again
    fixture.engine.send(midi_at(40, 0x403E90)); // an earlier time comes first though sent last
    // 4800 frames are 100 ms, past every time sent, so all five commands apply in this render.
    fixture.render(4800, 256);
    std::vector<std::uint32_t> order;
    for (const auto& applied : fixture.source->applied) {
        order.push_back(applied.command.message);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x403E90, 0x403C90, 0x007BB0, 0x003C80, 0x403C90}));
}

// One second is rendered first, so every command sent afterwards is already past due.
TEST(AudioEngine, ToneStartFarPastItsTimeIsDroppedWhileStopsAndControllersStillApply) {
    EngineFixture fixture(0);
    fixture.render(48000, 480);                  // 1000 ms rendered
    fixture.engine.send(midi_at(850, 0x403C90)); // 150 ms late: dropped
    fixture.engine.send(midi_at(851, 0x007BB0)); // a stop always applies
    fixture.engine.send(midi_at(852, 0x7F07B0)); // so does a controller
    fixture.engine.send(midi_at(960, 0x403E90)); // 40 ms late: still played, at once
    fixture.render(480, 480);
    std::vector<std::uint32_t> applied;
    for (const auto& a : fixture.source->applied) {
        applied.push_back(a.command.message);
    }
    EXPECT_EQ(applied, (std::vector<std::uint32_t>{0x007BB0, 0x7F07B0, 0x403E90}));
    EXPECT_EQ(fixture.engine.stale_command_count(), 1U);
    // All four commands arrived after their frame, the dropped one included, so four count as late
    // and only the dropped tone start counts as stale.
    EXPECT_EQ(fixture.engine.late_command_count(), 4U);
}

TEST(AudioEngine, CommandArrivingAfterItsFrameIsPlayedAtOnceAndCounted) {
    EngineFixture fixture(0);
    fixture.render(4800, 480); // 100 ms rendered
    fixture.engine.send(midi_at(20, 0x403C90));
    fixture.render(480, 480);
    ASSERT_EQ(fixture.source->applied.size(), 1U);
    // A command for 20 ms arriving after 100 ms has been rendered is applied at the first frame of
    // the next block.
    EXPECT_EQ(fixture.source->applied[0].frame, 4800);
    EXPECT_EQ(fixture.engine.late_command_count(), 1U);
}

TEST(AudioEngine, FutureCommandWaitsForItsBlock) {
    EngineFixture fixture(0);
    fixture.engine.send(midi_at(500, 0x403C90));
    // 500 ms is frame 24000, so nothing may apply within the first 4800 frames.
    fixture.render(4800, 256);
    EXPECT_TRUE(fixture.source->applied.empty());
    fixture.render(48000, 256);
    ASSERT_EQ(fixture.source->applied.size(), 1U);
    EXPECT_EQ(fixture.source->applied[0].frame, 24000);
}

TEST(AudioEngine, MixesAllSourcesAndIgnoresUnknownSourceIndex) {
    AudioEngine engine(k_rate);
    engine.add_source(std::make_unique<RecordingSource>(0.25F));
    engine.add_source(std::make_unique<RecordingSource>(0.5F));
    AudioDriverManual& manual = start_manual_output(engine, 0);
    EngineCommand stray = midi_at(0, 0x403C90);
    stray.source = 7;
    engine.send(stray);
    // The buffer starts at −1, so the all-0.75 check also shows the engine clears the buffer
    // before the sources add 0.25 + 0.5.
    std::vector<float> buffer(2 * 3000, -1.0F); // longer than one source call
    manual.render(buffer.data(), 3000);
    // The command for source 7, which does not exist, changed nothing and did not crash.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.75F; }));
}

TEST(AudioEngine, SourceWithALeadGetsItsCommandsThatManyFramesEarly) {
    AudioEngine engine(k_rate);
    auto owned = std::make_unique<RecordingSource>(0.0F, 32);
    RecordingSource* source = owned.get();
    engine.add_source(std::move(owned));
    AudioDriverManual& manual = start_manual_output(engine, 0);
    // Due at frame 0, so the 32-frame lead cannot move it earlier, and frames_until_due is 0.
    engine.send(midi_at(0, 0x403C90)); // already due at the first frame: cannot go earlier
    engine.send(midi_at(100, 0x403E90));
    std::vector<float> buffer(2 * 9600);
    manual.render(buffer.data(), 9600);
    // 150 ms is frame 7200, but 9600 frames are already rendered, so it applies at 9600 and counts
    // as late.
    engine.send(midi_at(150, 0x404090)); // due at frame 7200, already rendered: late
    manual.render(buffer.data(), 256);
    ASSERT_EQ(source->applied.size(), 3U);
    EXPECT_EQ(source->applied[0].frame, 0);
    EXPECT_EQ(source->applied[0].frames_until_due, 0);
    EXPECT_EQ(source->applied[1].frame, 4800 - 32);
    EXPECT_EQ(source->applied[1].frames_until_due, 32) << "the source knows where in its lead the frame lies";
    EXPECT_EQ(source->applied[2].frame, 9600);
    EXPECT_EQ(source->applied[2].frames_until_due, 0);
    EXPECT_EQ(engine.late_command_count(), 1U);
}

// Silent until a command reaches it, then a constant level; counts the renders it was asked for.
class WakingSource final : public AudioSource {
public:
    // Any command switches the source to sounding for good.
    void process_command(const EngineCommand& /*command*/, int /*frames_until_due*/) override {
        sounding_ = true;
    }
    void render_add(float* mix, int frames) override {
        ++render_calls;
        for (int i = 0; i < 2 * frames; ++i) {
            mix[i] += sounding_ ? 0.5F : 0.0F;
        }
    }
    bool render_idle() const override { return !sounding_; }

    int render_calls = 0;

private:
    bool sounding_ = false;
};

// The first second has no commands, so the idle source must never be rendered and the output must
// be pure silence, not the −1 it started with.
TEST(AudioEngine, IdleSourceIsNotRenderedAndItsNextCommandStillLandsOnItsFrame) {
    AudioEngine engine(k_rate);
    auto owned = std::make_unique<WakingSource>();
    WakingSource* source = owned.get();
    engine.add_source(std::move(owned));
    AudioDriverManual& manual = start_manual_output(engine, 1000);
    std::vector<float> idle(2 * 48000, -1.0F);
    for (int done = 0; done < 48000; done += 480) {
        manual.render(idle.data() + 2 * done, 480);
    }
    EXPECT_EQ(source->render_calls, 0);
    EXPECT_TRUE(std::all_of(idle.begin(), idle.end(), [](float s) { return s == 0.0F; }));

    // Due 1.5 s after the start: frame 72000, 24000 frames into what follows.
    engine.send(midi_at(2500, 0x403C90));
    std::vector<float> next(2 * 48000, -1.0F);
    for (int done = 0; done < 48000; done += 480) {
        manual.render(next.data() + 2 * done, 480);
    }
    // The index is counted in floats of interleaved stereo, so frame 24000 is index 2 × 24000.
    const auto first_sound = std::find(next.begin(), next.end(), 0.5F) - next.begin();
    EXPECT_EQ(first_sound, 2 * 24000);
    EXPECT_TRUE(std::all_of(next.begin() + first_sound, next.end(), [](float s) { return s == 0.5F; }));
    EXPECT_GT(source->render_calls, 0);
}

// A withdraw command names the kind, time and message of the pending command it cancels.
EngineCommand withdraw_at(std::uint32_t time_ms, std::uint32_t message) {
    EngineCommand withdraw = midi_at(time_ms, message);
    withdraw.kind = EngineCommand::Kind::withdraw;
    withdraw.withdrawn = EngineCommand::Kind::midi;
    return withdraw;
}

// Only the stop at 551 is withdrawn. The other message at 551 stays, and the stop sent for 801
// applies at frame 801 × 48 = 38448.
TEST(AudioEngine, AWithdrawnCommandIsNeverAppliedAndOneAlreadyAppliedIsCounted) {
    EngineFixture fixture(0);
    fixture.engine.send(midi_at(0, 0x403C90));
    fixture.engine.send(midi_at(551, 0x007BB0));     // the stop, sent ahead
    fixture.engine.send(midi_at(551, 0x403E90));     // same time, another message: stays
    fixture.engine.send(withdraw_at(551, 0x007BB0)); // the ratio moved
    fixture.engine.send(midi_at(801, 0x007BB0));     // the stop at its new time
    fixture.render(48000, 256);
    ASSERT_EQ(fixture.source->applied.size(), 3U);
    EXPECT_EQ(fixture.source->applied[1].command.message, 0x403E90U);
    EXPECT_EQ(fixture.source->applied[2].command.message, 0x007BB0U);
    EXPECT_EQ(fixture.source->applied[2].frame, 801 * 48);
    EXPECT_EQ(fixture.engine.late_withdraw_count(), 0U);

    // The stop at 801 has already been applied, so this withdrawal can only be counted.
    fixture.engine.send(withdraw_at(801, 0x007BB0)); // too late: it has acted
    fixture.render(256, 256);
    EXPECT_EQ(fixture.engine.late_withdraw_count(), 1U);
}

TEST(AudioEngine, FullQueueRefusesAndCountsInsteadOfBlocking) {
    EngineFixture fixture(0);
    int accepted = 0;
    // Every send is due at once; what the queue cannot hold is refused with false instead of
    // making the caller wait.
    for (int i = 0; i < 5000; ++i) {
        accepted += fixture.engine.send(midi_at(0, 0x403C90)) ? 1 : 0;
    }
    // Traced: 4096 sends accepted and 5000 − 4096 = 904 counted as dropped.
    EXPECT_EQ(accepted, 4096);
    EXPECT_EQ(fixture.engine.dropped_command_count(), 5000U - 4096U);
    fixture.render(4800, 256);
    EXPECT_EQ(fixture.source->applied.size(), 4096U); // more than the pending list holds at once
}

TEST(AudioEngine, StoppedManualDriverGivesSilence) {
    AudioEngine engine(k_rate);
    engine.add_source(std::make_unique<RecordingSource>(0.5F));
    auto driver = std::make_unique<AudioDriverManual>(k_rate, 0);
    AudioDriverManual& manual = *driver;
    engine.start(std::move(driver));
    // After stop, the render fills the buffer with zeros even though the source adds 0.5.
    manual.stop();
    std::vector<float> buffer(512, 1.0F);
    manual.render(buffer.data(), 256);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return s == 0.0F; }));
}

// A sound card that can be told to be missing.
class FakeCard final : public AudioDriver {
public:
    // open fails when present is false, which makes the engine fall back to silence.
    explicit FakeCard(bool present) : present_(present) {}
    bool open(AudioRenderer& /*renderer*/) override { return present_; }
    void start() override {}
    void stop() override {}
    double latency_ms() const override { return 11.0; }
    std::string description() const override { return "Testkarte"; }

private:
    bool present_;
};

// An output that sleeps while the sound rests counts on a wake for every command sent.
class SleepingOutput final : public AudioDriver {
public:
    // Holds a reference to the caller's counter, so the counter must outlive the driver.
    explicit SleepingOutput(int& wakes) : wakes_(wakes) {}
    bool open(AudioRenderer& /*renderer*/) override { return true; }
    void start() override {}
    void stop() override {}
    double latency_ms() const override { return 11.0; }
    std::string description() const override { return "Testkarte"; }
    void wake() override { ++wakes_; }

private:
    int& wakes_;
};

TEST(AudioEngine, EveryCommandSentWakesTheOutput) {
    AudioEngine engine(k_rate);
    int wakes = 0;
    engine.start(std::make_unique<SleepingOutput>(wakes));
    EngineCommand command;
    command.time_ms = 100;
    engine.send(command);
    engine.send(command);
    // One wake per send while an output is running.
    EXPECT_EQ(wakes, 2);
    engine.stop();
    // After stop there is no output, so the count stays at 2.
    engine.send(command); // no output: nothing to wake, nothing breaks
    EXPECT_EQ(wakes, 2);
}

struct OutputCase {
    const char* name;
    // nullptr stands for a setting that was never given, unlike the empty string.
    const char* setting;
    bool card_present;
    const char* expected_notice;
    const char* expected_description;
};

class OutputChoice : public ::testing::TestWithParam<OutputCase> {};

// Checks the notice and the description for each setting. Latency must stay positive even when the
// engine falls back to silence.
TEST_P(OutputChoice, PicksTheOutputOrFallsBackToSilenceWithANotice) {
    const OutputCase& row = GetParam();
    ClockVirtual clock(5000);
    AudioEngine engine(k_rate);
    const bool present = row.card_present;
    engine.start_output(row.setting, clock,
                        [present](int, const Clock&) { return std::make_unique<FakeCard>(present); });
    EXPECT_EQ(engine.notice(), row.expected_notice);
    EXPECT_EQ(engine.output_description(), row.expected_description);
    EXPECT_GT(engine.latency_ms(), 0.0);
    engine.stop();
}

// Unset or empty settings use the card. "none" is silent with no notice. An unwritable WAV path,
// an unknown word or a bare ".wav" each fall back to silence with their own notice.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputChoice,
    ::testing::Values(OutputCase{"unset", nullptr, true, "", "Testkarte"},
                      OutputCase{"empty", "", true, "", "Testkarte"},
                      OutputCase{"unset_no_card", nullptr, false, AudioEngine::k_no_card_notice, "stumm"},
                      OutputCase{"none", "none", true, "", "stumm"},
                      OutputCase{"unwritable_wav", "/no/such/folder/out.wav", true,
                                 AudioEngine::k_no_file_notice, "stumm"},
                      OutputCase{"unknown", "speakers", true, AudioEngine::k_bad_setting_notice, "stumm"},
                      OutputCase{"bare_suffix", ".wav", true, AudioEngine::k_bad_setting_notice, "stumm"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// An empty factory counts as no card: the no-card notice and the silent output.
TEST(AudioEngine, NullCardFactoryFallsBackToSilence) {
    ClockVirtual clock;
    AudioEngine engine(k_rate);
    engine.start_output(nullptr, clock, CardDriverFactory{});
    EXPECT_EQ(engine.notice(), AudioEngine::k_no_card_notice);
    EXPECT_EQ(engine.output_description(), "stumm");
}

} // namespace
} // namespace klangor
