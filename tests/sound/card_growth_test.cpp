#include "sound/audio_engine.h"
#include "tests/support/frame_recorder.h"
#include "tests/support/simulated_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace klangor {
namespace {

constexpr int k_rate = 48000;
constexpr int k_block = 256;
constexpr double k_start_latency_ms = 20.0;

// A card whose frame n is heard at n / rate (ms on the clock), driven block by block by the test. When
// told that it ran dry, it doubles its buffer at the next growth, and its latency with it.
class StarvingCard final : public SimulatedCard {
public:
    double latency_ms() const override { return latency_ms_; }
    std::string server_name() const override { return "PipeWire"; }
    bool grow_after_starving() override {
        ++growth_asked;
        if (!ran_dry) {
            return false;
        }
        ran_dry = false;
        latency_ms_ += buffer_ms_;
        buffer_ms_ *= 2;
        return true;
    }

    void render_until_ms(double heard_ms) {
        std::vector<float> block(2 * k_block);
        while (frames_ * 1000.0 / k_rate < heard_ms) {
            renderer_->render_block(block.data(), k_block, BlockTime::after(0, frames_ * 1000.0 / k_rate));
            frames_ += k_block;
        }
    }

    bool ran_dry = false;
    int growth_asked = 0;

private:
    double latency_ms_ = k_start_latency_ms;
    double buffer_ms_ = 10.0;
    long long frames_ = 0;
};

struct Rig {
    Rig() {
        auto owned_recorder = std::make_unique<FrameRecorder>();
        recorder = owned_recorder.get();
        engine.add_source(std::move(owned_recorder));
        auto owned_card = std::make_unique<StarvingCard>();
        card = owned_card.get();
        EXPECT_TRUE(engine.start(std::move(owned_card)));
    }
    void send_tone(std::uint32_t time_ms) {
        EngineCommand command;
        command.kind = EngineCommand::Kind::midi;
        command.source = 0;
        command.time_ms = time_ms;
        command.message = 0x007F3290; // note on
        engine.send(command);
    }
    // The frame a command stamped `time_ms` belongs at with `latency_ms`.
    static long long frame_of(std::uint32_t time_ms, double latency_ms) {
        return std::llround((time_ms + latency_ms) * k_rate / 1000.0);
    }

    AudioEngine engine{k_rate};
    FrameRecorder* recorder = nullptr;
    StarvingCard* card = nullptr;
};

TEST(CardGrowth, APatternAlreadySentKeepsItsPlacementAndTheNextOneTakesTheLongerLatency) {
    Rig rig;
    // A pattern of three tones; the card runs dry while its first tone plays.
    for (const std::uint32_t time_ms : {100U, 600U, 1100U}) {
        rig.send_tone(time_ms);
    }
    rig.card->render_until_ms(300.0);
    rig.card->ran_dry = true;
    EXPECT_FALSE(rig.engine.grow_between_patterns()) << "grew under a pattern that is still playing";
    EXPECT_DOUBLE_EQ(rig.engine.latency_ms(), k_start_latency_ms);
    rig.card->render_until_ms(1500.0);

    // Between patterns the growth takes effect, and the next pattern is placed with it.
    EXPECT_TRUE(rig.engine.grow_between_patterns());
    EXPECT_DOUBLE_EQ(rig.engine.latency_ms(), 30.0);
    rig.send_tone(2000);
    rig.card->render_until_ms(2500.0);

    const std::vector<FrameRecorder::Applied>& applied = rig.recorder->applied;
    ASSERT_EQ(applied.size(), 4U);
    for (std::size_t tone = 0; tone < 3; ++tone) {
        EXPECT_EQ(applied[tone].frame, Rig::frame_of(applied[tone].time_ms, k_start_latency_ms)) << tone;
    }
    EXPECT_EQ(applied[3].frame, Rig::frame_of(2000, 30.0));
}

TEST(CardGrowth, ACommandNotYetTakenByTheAudioThreadHoldsTheGrowthBack) {
    Rig rig;
    rig.card->ran_dry = true;
    rig.send_tone(100); // still in the queue: no block has been rendered since
    EXPECT_FALSE(rig.engine.grow_between_patterns());
    EXPECT_EQ(rig.card->growth_asked, 0) << "the card was asked while a command waited";
    rig.card->render_until_ms(200.0);
    EXPECT_TRUE(rig.engine.grow_between_patterns()) << "the growth was lost instead of kept for later";
}

TEST(CardGrowth, WithoutRunningDryTheLatencyStays) {
    Rig rig;
    rig.send_tone(100);
    rig.card->render_until_ms(200.0);
    EXPECT_FALSE(rig.engine.grow_between_patterns());
    EXPECT_EQ(rig.card->growth_asked, 1);
    EXPECT_DOUBLE_EQ(rig.engine.latency_ms(), k_start_latency_ms);
}

} // namespace
} // namespace klangor
