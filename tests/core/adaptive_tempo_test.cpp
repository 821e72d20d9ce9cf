#include "core/adaptive_tempo.h"
#include "tests/support/virtual_listener.h"

#include <gtest/gtest.h>

#include <vector>

namespace klangor {
namespace {

using virtual_listening::ListenerKind;
using virtual_listening::SeededDraws;
using virtual_listening::VirtualListener;

constexpr TempoSetting k_on{true, 0.8};

// A child's earlier first attempts, as a session under the tracker would have left them.
std::vector<ScoredTempo> earlier_session(double threshold_ms, int attempts) {
    const ListenerKind child{"child", 0.5, 10, 0.02, 0, 0};
    VirtualListener listener(child, threshold_ms, 0.8);
    SeededDraws answers(11);
    TempoTracker tracker({0.8, 0.5}, 1000);
    std::vector<ScoredTempo> history;
    for (int i = 0; i < attempts; ++i) {
        const int tempo = tracker.next_tempo_ms();
        const bool right = listener.answer(tempo, answers);
        tracker.record(tempo, right);
        history.push_back({static_cast<double>(tempo), right});
    }
    return history;
}

TEST(AdaptiveTempo, SwitchedOffLeavesTheBarAlone) {
    AdaptiveTempo tempo(0.5);
    EXPECT_EQ(tempo.configure({false, 0.8}, earlier_session(500, 40), 1000), std::nullopt);
    EXPECT_FALSE(tempo.active());
    EXPECT_EQ(tempo.first_attempt_scored(1000, true), std::nullopt);
    tempo.bar_moved(700);
    EXPECT_EQ(tempo.first_attempt_scored(700, false), std::nullopt);
    EXPECT_EQ(tempo.threshold_ms(), std::nullopt);
}

// Right answers make it faster, a wrong one slower again.
TEST(AdaptiveTempo, MovesWithTheAnswers) {
    AdaptiveTempo tempo(0.02);
    EXPECT_EQ(tempo.configure(k_on, {}, 1000), std::nullopt); // starts where the bar stands
    int bar = 1000;
    for (int i = 0; i < 10; ++i) {
        const std::optional<int> next = tempo.first_attempt_scored(bar, true);
        ASSERT_TRUE(next);
        EXPECT_LE(*next, bar);
        tempo.bar_moved(*next); // the bar follows; that is the tracker's own move
        bar = *next;
    }
    EXPECT_LT(bar, 700);
    const std::optional<int> after_wrong = tempo.first_attempt_scored(bar, false);
    ASSERT_TRUE(after_wrong);
    EXPECT_GT(*after_wrong, bar);
}

// The adult's own move is where the tracker starts again; its own moves are not mistaken for the adult's.
TEST(AdaptiveTempo, AHandMoveRestartsThere) {
    AdaptiveTempo tempo(0.02);
    tempo.configure(k_on, {}, 1000);
    for (int i = 0; i < 10; ++i) {
        tempo.bar_moved(*tempo.first_attempt_scored(tempo.threshold_ms().value(), true));
    }
    ASSERT_LT(*tempo.threshold_ms(), 600);
    tempo.bar_moved(1500);
    EXPECT_NEAR(*tempo.threshold_ms(), 1500, 150);
    const std::optional<int> next = tempo.first_attempt_scored(1500, true);
    ASSERT_TRUE(next);
    EXPECT_LT(*next, 1500);
    EXPECT_GT(*next, 1000);
}

// A new session starts near the child's last threshold, a little slower to warm up.
TEST(AdaptiveTempo, NewSessionStartsFromTheRecord) {
    AdaptiveTempo tempo(0.5);
    const std::optional<int> start = tempo.configure(k_on, earlier_session(500, 60), 1000);
    ASSERT_TRUE(start);
    EXPECT_GT(*start, 520);
    EXPECT_LT(*start, 760);
    EXPECT_NEAR(*tempo.threshold_ms(), 500, 75);
}

// The end of a session says "faster" only when the threshold clearly moved below the last session's.
TEST(AdaptiveTempo, TellsWhenASessionEndedFaster) {
    AdaptiveTempo tempo(0.5);
    tempo.configure(k_on, earlier_session(700, 60), 1000);
    EXPECT_FALSE(tempo.session_ended_faster()); // nothing new answered yet
    int bar = *tempo.threshold_ms();
    for (int i = 0; i < 12; ++i) {
        bar = *tempo.first_attempt_scored(bar, true);
        tempo.bar_moved(bar);
    }
    EXPECT_TRUE(tempo.session_ended_faster());
    EXPECT_FALSE(tempo.session_ended_faster()); // the mark moved to this session's threshold

    AdaptiveTempo first_time(0.5);
    first_time.configure(k_on, {}, 1000);
    first_time.first_attempt_scored(1000, true);
    EXPECT_FALSE(first_time.session_ended_faster()); // no last time to compare with
}

TEST(AdaptiveTempo, SessionThresholdNeedsEnoughAttempts) {
    const std::vector<ScoredTempo> session = earlier_session(600, 40);
    EXPECT_EQ(session_threshold_ms({session.begin(), session.begin() + 9}, 0.8, 0.5), std::nullopt);
    const std::optional<double> threshold = session_threshold_ms(session, 0.8, 0.5);
    ASSERT_TRUE(threshold);
    EXPECT_NEAR(*threshold, 600, 120);
}

} // namespace
} // namespace klangor
