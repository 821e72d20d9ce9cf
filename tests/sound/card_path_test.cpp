#include "sound/audio_engine.h"
#include "sound/card_stream.h"
#include "tests/support/frame_recorder.h"
#include "tests/support/simulated_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr int k_block = 256;
constexpr double k_frame_ms = 1000.0 / k_rate;
constexpr double k_block_ms = k_block * k_frame_ms;
constexpr double k_device_delay_ms = 2 * k_block_ms;

// A sound card on a virtual time scale, driven by the test: it calls back as the test says.
class CardOnVirtualTime final : public SimulatedCard {
public:
    double latency_ms() const override { return CardStream::latency_ms(k_rate, k_block, k_device_delay_ms); }

    void call_back(double callback_ms) {
        block_.resize(2 * k_block);
        stream_.process(*renderer_, callback_ms, block_.data(), k_block);
    }
    const CardTimeline& timeline() const { return stream_.timeline(); }

private:
    CardStream stream_{k_rate, k_device_delay_ms, 0};
    std::vector<float> block_;
};

struct CardCase {
    const char* name;
    double jitter_ms; // each callback (the first of a burst) comes up to this much early or late
    int burst_blocks; // the server asks for this many blocks at once
    double drift_ppm; // the card's clock runs this much slow
};

class SimulatedCardPath : public ::testing::TestWithParam<CardCase> {};

// Frame n of the card is heard at n * frame + device delay (on the clock); the server asks for a burst's
// blocks all at the moment it needs the first. A command stamped t belongs at the frame heard at
// t + latency. Every command must land there and none may come too late for its frame.
TEST_P(SimulatedCardPath, EveryCommandLandsOnItsFrame) {
    const CardCase& row = GetParam();
    AudioEngine engine(k_rate);
    auto owned_recorder = std::make_unique<FrameRecorder>();
    const FrameRecorder& recorder = *owned_recorder;
    engine.add_source(std::move(owned_recorder));
    auto owned_card = std::make_unique<CardOnVirtualTime>();
    CardOnVirtualTime& card = *owned_card;
    ASSERT_TRUE(engine.start(std::move(owned_card)));
    const double latency_ms = engine.latency_ms();

    const double card_frame_ms = k_frame_ms * (1.0 + row.drift_ppm * 1e-6);
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> jitter(-row.jitter_ms, row.jitter_ms);
    std::uint32_t next_command_ms = 0;
    constexpr int k_blocks = 6000; // 32 s
    std::uniform_real_distribution<double> render_time(0.01, 0.1);
    double callback_ms = 0.0;
    for (int block = 0; block < k_blocks; ++block) {
        if (block % row.burst_blocks == 0) {
            callback_ms = block * k_block * card_frame_ms + jitter(random);
        } else {
            callback_ms += render_time(random); // the next block of the burst, as soon as this one is done
        }
        // The GUI thread sends a command every 37 ms, at the millisecond it is stamped with.
        while (next_command_ms <= callback_ms) {
            EngineCommand command;
            command.time_ms = next_command_ms;
            command.message = 0x403C90;
            engine.send(command);
            next_command_ms += 37;
        }
        card.call_back(std::max(callback_ms, 0.0));
    }
    const int restarts = card.timeline().restarts(); // the engine owns the card: read it before it stops
    engine.stop();

    int checked = 0;
    double worst_ms = 0.0;
    for (const auto& applied : recorder.applied) {
        if (applied.time_ms < 3000 || applied.time_ms > 30000) {
            continue; // the timeline settles first; the last commands are not rendered yet
        }
        const double wanted_frame = (applied.time_ms + latency_ms - k_device_delay_ms) / card_frame_ms;
        worst_ms = std::max(worst_ms, std::abs(applied.frame - wanted_frame) * k_frame_ms);
        ++checked;
    }
    EXPECT_GT(checked, 700);
    EXPECT_LT(worst_ms, 0.25) << "a command landed away from its frame";
    EXPECT_EQ(engine.late_command_count(), 0U) << "a command came after its frame was rendered";
    EXPECT_EQ(restarts, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedCardPath,
                         ::testing::Values(CardCase{"even", 0.0, 1, 0.0}, CardCase{"jitter", 1.0, 1, 0.0},
                                           CardCase{"bursts_of_4", 0.5, 4, 0.0},
                                           CardCase{"bursts_of_8", 0.5, 8, 0.0},
                                           CardCase{"bursts_of_8_drifting", 0.5, 8, 300.0},
                                           CardCase{"bursts_of_3_drifting_fast", 1.0, 3, -300.0}),
                         [](const ::testing::TestParamInfo<CardCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace klangor
