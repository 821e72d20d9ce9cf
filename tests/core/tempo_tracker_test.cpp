#include "core/tempo_tracker.h"
#include "tests/support/virtual_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace klangor {
namespace {

using virtual_listening::ListenerKind;
using virtual_listening::SeededDraws;
using virtual_listening::VirtualListener;

constexpr double k_klangor1_guess = 0.5;
constexpr double k_klangor2_guess = 0.02;

TempoTracker::Model model_for(double target, double guess) {
    TempoTracker::Model model;
    model.target_rate = target;
    model.guess_rate = guess;
    return model;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Session {
    double share_right_after_10 = 0;
    double final_error = 0; // |estimate / true threshold - 1|
};

// One child answering `trials` exercises under a tracker that starts at 1000 ms.
Session run_session(const ListenerKind& kind, double threshold_ms, double target, int trials,
                    std::uint64_t seed) {
    VirtualListener listener(kind, threshold_ms, target);
    SeededDraws answers(seed);
    TempoTracker tracker(model_for(target, kind.guess_rate), 1000);
    int rights = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        const int tempo = tracker.next_tempo_ms();
        const bool right = listener.answer(tempo, answers);
        tracker.record(tempo, right);
        if (trial > 10 && right) {
            ++rights;
        }
    }
    return {static_cast<double>(rights) / (trials - 10),
            std::abs(tracker.threshold_ms() / listener.threshold_ms(target) - 1.0)};
}

struct ListenerCase {
    ListenerKind kind;
    double target;
    double max_median_error; // after 80 trials, over the children of the case
};

class TempoTrackerListeners : public testing::TestWithParam<ListenerCase> {};

// Children with thresholds across the bar: the estimate ends near each child's threshold, and the tempo
// it chooses keeps the share right near the target.
TEST_P(TempoTrackerListeners, FindsTheThresholdAndHoldsTheRate) {
    const ListenerCase& c = GetParam();
    std::vector<double> errors;
    std::vector<double> shares;
    for (int child = 0; child < 60; ++child) {
        SeededDraws setup(1000 + child);
        const double threshold = std::exp(setup.uniform(std::log(250.0), std::log(1500.0)));
        const Session session = run_session(c.kind, threshold, c.target, 80, 5000 + child);
        errors.push_back(session.final_error);
        shares.push_back(session.share_right_after_10);
    }
    EXPECT_LT(median(errors), c.max_median_error);
    double mean_share = 0;
    for (double share : shares) {
        mean_share += share / static_cast<double>(shares.size());
    }
    EXPECT_NEAR(mean_share, c.target, 0.07);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TempoTrackerListeners,
    testing::Values(ListenerCase{{"klangor1 steep", k_klangor1_guess, 10, 0.0, 0, 0}, 0.8, 0.08},
                    ListenerCase{{"klangor1 shallow, lapses", k_klangor1_guess, 3.5, 0.05, 0, 0}, 0.8, 0.2},
                    ListenerCase{{"klangor2 steep, lapses", k_klangor2_guess, 10, 0.05, 0, 0}, 0.7, 0.08},
                    ListenerCase{{"klangor2 shallow", k_klangor2_guess, 3.5, 0.0, 0, 0}, 0.9, 0.15}));

// A child who gets 20 % faster over the session: the estimate at the end follows where the child is then,
// not where it started.
TEST(TempoTracker, FollowsAChildWhoLearns) {
    const ListenerKind learner{"learner", k_klangor2_guess, 10, 0.02, 0.2, 80};
    std::vector<double> errors;
    for (int child = 0; child < 40; ++child) {
        errors.push_back(run_session(learner, 800, 0.8, 80, 700 + child).final_error);
    }
    // The threshold moved 20 %; an estimate stuck at the start would be off by 25 %.
    EXPECT_LT(median(errors), 0.08);
}

// One wrong answer at a tempo the child clearly manages (a sneeze) moves the estimate only a little.
TEST(TempoTracker, ResistsALapse) {
    const ListenerKind steady{"steady", k_klangor1_guess, 10, 0.0, 0, 0};
    VirtualListener listener(steady, 500, 0.8);
    SeededDraws answers(42);
    TempoTracker tracker(model_for(0.8, k_klangor1_guess), 1000);
    for (int trial = 0; trial < 40; ++trial) {
        const int tempo = tracker.next_tempo_ms();
        tracker.record(tempo, listener.answer(tempo, answers));
    }
    const double before = tracker.threshold_ms();
    tracker.record(before * 1.6, false);
    EXPECT_LT(tracker.threshold_ms() / before, 1.08);
    EXPECT_GE(tracker.threshold_ms(), before);
}

// How sure the estimate is grows with the answers.
TEST(TempoTracker, GetsSurerWithAnswers) {
    const ListenerKind steady{"steady", k_klangor2_guess, 10, 0.0, 0, 0};
    VirtualListener listener(steady, 600, 0.8);
    SeededDraws answers(7);
    TempoTracker tracker(model_for(0.8, k_klangor2_guess), 1000);
    const double at_start = tracker.threshold_log_sd();
    for (int trial = 0; trial < 40; ++trial) {
        const int tempo = tracker.next_tempo_ms();
        tracker.record(tempo, listener.answer(tempo, answers));
    }
    EXPECT_GT(at_start, 0.5);
    EXPECT_LT(tracker.threshold_log_sd(), 0.15);
}

// The bar only has 200..1800 ms in steps of 10: a child who gets everything right ends at the fastest
// tempo, one who gets nothing right at the slowest, every step on the grid.
TEST(TempoTracker, StaysOnTheBarsGridAndRange) {
    for (const bool right : {true, false}) {
        TempoTracker tracker(model_for(0.8, k_klangor2_guess), 1000);
        for (int trial = 0; trial < 60; ++trial) {
            const int tempo = tracker.next_tempo_ms();
            ASSERT_EQ(tempo % 10, 0) << tempo;
            ASSERT_GE(tempo, 200);
            ASSERT_LE(tempo, 1800);
            tracker.record(tempo, right);
        }
        EXPECT_EQ(tracker.next_tempo_ms(), right ? 200 : 1800);
    }
    EXPECT_EQ(TempoTracker::to_bar_tempo(1234.9), 1230);
    EXPECT_EQ(TempoTracker::to_bar_tempo(1235.1), 1240);
    EXPECT_EQ(TempoTracker::to_bar_tempo(90), 200);
    EXPECT_EQ(TempoTracker::to_bar_tempo(5000), 1800);
}

// Moving the bar by hand starts the tracker again at that tempo, whatever it knew before.
TEST(TempoTracker, RestartsWhereTheAdultSetTheBar) {
    TempoTracker tracker(model_for(0.8, k_klangor1_guess), 1000);
    for (int trial = 0; trial < 20; ++trial) {
        tracker.record(tracker.next_tempo_ms(), true);
    }
    ASSERT_LT(tracker.next_tempo_ms(), 700);
    tracker.restart_at(1430);
    EXPECT_EQ(tracker.next_tempo_ms(), 1430);
    EXPECT_EQ(tracker.trials(), 0);
    EXPECT_GT(tracker.threshold_log_sd(), 0.5);
    // From there it moves by the new answers only.
    tracker.record(1430, true);
    EXPECT_LT(tracker.next_tempo_ms(), 1430);
}

// A new session starts from the last threshold, two steps slower, and comes back to it as the child
// answers at it.
TEST(TempoTracker, WarmsUpFromAKnownThreshold) {
    TempoTracker tracker(model_for(0.8, k_klangor2_guess), 1000);
    tracker.warm_up_from(600, 2);
    EXPECT_EQ(tracker.next_tempo_ms(),
              TempoTracker::to_bar_tempo(600 * std::exp(2 * TempoTracker::k_warm_up_step)));
    const ListenerKind steady{"steady", k_klangor2_guess, 10, 0.0, 0, 0};
    VirtualListener listener(steady, 600, 0.8);
    SeededDraws answers(3);
    for (int trial = 0; trial < 2; ++trial) {
        const int tempo = tracker.next_tempo_ms();
        EXPECT_GT(tempo, 600);
        tracker.record(tempo, listener.answer(tempo, answers));
    }
    EXPECT_NEAR(tracker.next_tempo_ms(), 600, 60);
}

} // namespace
} // namespace klangor
