/*
 * Tests ExerciseFlow's three states (ready, awaiting an answer, acknowledgement pending) by
 * driving it with the same clicks and keys the window would send. FlowRig supplies a virtual
 * clock, a virtual event pump, scripted random draws, and a MIDI output that only counts messages.
 * start_exercise runs the lead-in and the whole melody before it returns, so each test continues
 * at the melody's end. Inputs posted to the pump at a clock time run when the flow next lets
 * waiting inputs through. That is how tests place clicks into the lead-in, the playback, the blink
 * or the replay. Assertions read the screen slots, the score texts, the scheduler flags and the
 * Attempt callback.
 */
#include "trainer1/exercise_flow.h"

#include "platform/event_pump_virtual.h"
#include "platform/midi_messages.h"
#include "record/record_types.h"
#include "tests/core/flow_rig.h"
#include "tests/core/random_scripted.h"

#include <gtest/gtest.h>

#include <map>

namespace klangor::trainer1 {
namespace {

using klangor::testing::RandomScripted;

// Keeps every short message in order, so a test can compare the count before and after a replay;
// the other overrides do nothing, and cache_patches reports false.
class MidiOutCounter final : public MidiOut {
public:
    std::vector<std::uint32_t> messages;
    void short_message(std::uint32_t message) override { messages.push_back(message); }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }
};

class ExerciseFlowTest : public ::testing::Test,
                         public klangor::testing::FlowRig<EventPumpVirtual, MidiOutCounter> {
public:
    // The virtual clock starts at 10000 ms, and the timing assertions below add the lead-in and
    // the step durations to that base.
    ExerciseFlowTest()
        : FlowRig(10000, {trainer1_defaults, LayoutGrid::trainer1, ExerciseScreen::trainer1, 201, 193}) {
        screen.palauta_ruutu(parameters);
    }

    EventPumpVirtual& pump = loop_pump;
    // Built from the rig's parts, so the screen, score, scheduler and board it changes are the
    // ones the tests read.
    ExerciseFlow flow{parts(), {}};

    // Runs a new exercise with pair `pair` whose `played` pattern (0 upper, 1 lower) is played.
    void start_exercise(int pair, int played) {
        // The flow draws the pair first and the played pattern second; tests that expect
        // random.calls == 2 rely on exactly these two draws per exercise.
        random.draws = {pair, played};
        flow.BitBtn1Click();
    }

    // True only between the end of a melody and a scored answer; before the first exercise the
    // answered flag is already set, so the ready state does not count.
    bool awaiting_answer() const { return !scheduler.state.playing && !scheduler.state.answered; }
};

TEST_F(ExerciseFlowTest, AWholeCorrectExercise) {
    // Pair p holds tasks 2p and 2p+1, so pair 3 gives tasks 6 and 7.
    start_exercise(3, 0); // tasks 6 and 7, the upper one played
    EXPECT_TRUE(awaiting_answer());
    EXPECT_EQ(flow.upper_task, 6);
    EXPECT_EQ(flow.lower_task, 7);
    EXPECT_TRUE(screen.note_slots[1].visible);
    EXPECT_TRUE(screen.note_slots[21].visible);
    // Task 6: 1000 + 500 + 500 + 1000 ms, each step one ms late, after the 2 s lead-in.
    EXPECT_EQ(clock.time_ms(), 10000U + 2000U + 1001U + 501U + 501U + 1001U);
    EXPECT_EQ(midi_out.messages.front(), midi::pack(0x90, 52, 115));
    // The new-exercise button stays disabled until an answer is scored.
    EXPECT_FALSE(flow.bitbtn1_enabled);

    // GroupBox4 is the upper area, which is the right answer because pattern 0 was played; the
    // first correct answer fills the board's first place.
    flow.GroupBox4Click();
    EXPECT_EQ(screen.window_colour, parameters.flash_colour);
    EXPECT_EQ(board.smileys(), (std::vector<SmileyBoard::Position>{{0, 0}}));
    EXPECT_EQ(score.correct_text, "  1");
    EXPECT_EQ(score.percentage_text, "100 %");
    EXPECT_TRUE(scheduler.state.answered);
    EXPECT_TRUE(flow.bitbtn1_enabled);

    flow.GroupBox4Click(); // answered already
    // The second click changes no count because the scheduler already marks the exercise answered.
    EXPECT_EQ(score.answer_count, 1);
}

TEST_F(ExerciseFlowTest, AWrongAnswerBlinksReplaysAndWaitsForTheAcknowledgement) {
    // The lower pattern is played, so the upper area clicked below is wrong.
    start_exercise(0, 1); // tasks 0 and 1, the lower one played
    const std::size_t first_playback_messages = midi_out.messages.size();
    const std::uint32_t answered_at = clock.time_ms();
    // During the blink the pattern is hidden between 500 and 1000 ms after the answer.
    bool hidden_during_blink = false;
    // The callback records visibility whenever the pump runs it; the blink's wait runs no inputs,
    // so the callback runs only later, when the slots are shown again.
    pump.post_input(answered_at + 700, [&] { hidden_during_blink = !screen.note_slots[21].visible; });
    flow.GroupBox4Click();

    EXPECT_EQ(score.correct_text, "  0");
    EXPECT_EQ(score.percentage_text, "0 %");
    // The replay sends exactly the messages of the first playback, so the count doubles exactly.
    EXPECT_EQ(midi_out.messages.size(), 2 * first_playback_messages) << "the played pattern again";
    EXPECT_FALSE(hidden_during_blink) << "input waits until the replay, the wait handles none";
    // Slots 21 to 24 are the lower pattern's rectangles; after a wrong answer they stay
    // highlighted and visible, while the upper pattern's slot 1 keeps the note colour.
    for (int slot = 21; slot <= 24; ++slot) {
        EXPECT_EQ(screen.note_slots[slot].colour, parameters.highlight_colour) << slot;
        EXPECT_TRUE(screen.note_slots[slot].visible) << slot;
    }
    EXPECT_EQ(screen.note_slots[1].colour, parameters.note_colour);
    EXPECT_EQ(screen.window_colour, parameters.background_colour);
    EXPECT_TRUE(flow.flash_pending);
    EXPECT_TRUE(scheduler.state.answered);
    EXPECT_FALSE(scheduler.state.replay);
    EXPECT_TRUE(flow.bitbtn1_enabled);

    flow.GroupBox4Click(); // the wrong area again: nothing
    EXPECT_EQ(screen.window_colour, parameters.background_colour);
    flow.FormKeyDown(keys::down); // the correct area: the screen lights once
    EXPECT_EQ(screen.window_colour, parameters.flash_colour);
    EXPECT_FALSE(flow.flash_pending);
    // The acknowledgement lights the screen but is not another answer, and a wrong answer earns no
    // smiley.
    EXPECT_EQ(score.answer_count, 1);
    EXPECT_TRUE(board.smileys().empty());
}

TEST_F(ExerciseFlowTest, InputDuringLeadInPlaybackAndBlinkIsRefused) {
    // Posted before the click: a second Enter queued while the screen is cleared and painted.
    pump.post_input(clock.time_ms(), [this] { flow.FormKeyDown(keys::enter); });
    // Relative to 10000 ms: Enter at 10000 lands during the clearing and painting, Up at 10500
    // lands in the lead-in, and Down at 12500 lands in the playback that starts at 12000.
    pump.post_input(clock.time_ms() + 500, [this] { flow.FormKeyDown(keys::up); });    // lead-in
    pump.post_input(clock.time_ms() + 2500, [this] { flow.FormKeyDown(keys::down); }); // playing
    start_exercise(5, 0);
    EXPECT_EQ(random.calls, 2) << "one pair and one played pattern drawn: no nested exercise";
    EXPECT_EQ(score.answer_count, 0);
    EXPECT_TRUE(awaiting_answer());

    // 300 ms after the wrong answer falls inside the 2000 ms blink.
    pump.post_input(clock.time_ms() + 300, [this] { flow.FormKeyDown(keys::up); }); // blink
    flow.GroupBox5Click();                                                          // wrong
    EXPECT_EQ(score.answer_count, 1);
    // Had the Up been taken, it would have acknowledged the lower... no, the upper area (correct
    // for pattern 0) and cleared flash_pending.
    EXPECT_TRUE(flow.flash_pending) << "the blink's input was refused, not taken as acknowledgement";
}

TEST_F(ExerciseFlowTest, AnAnswerInTheReplaysLastTurnIsNotScoredAgain) {
    start_exercise(0, 0); // task 0: three beats
    const std::uint32_t answered_at = clock.time_ms();
    // Blink 2000 ms, then 3 x 1000 ms notes: the replay ends at the third step after 1001 ms each.
    const std::uint32_t replay_end = answered_at + 2000 + 3 * 1001;
    pump.post_input(replay_end, [this] { flow.GroupBox5Click(); }); // wrong again, in the last turn
    flow.GroupBox5Click();
    // No pending inputs left proves the posted second click actually ran.
    EXPECT_EQ(pump.pending_inputs(), 0U);
    EXPECT_EQ(score.answer_count, 1) << "the same exercise is not scored twice";
    EXPECT_TRUE(scheduler.state.answered);
    EXPECT_FALSE(scheduler.state.playing);
}

TEST_F(ExerciseFlowTest, EachScoredAnswerIsToldOnceWithTheTimeSinceTheMelodyEnded) {
    std::vector<Attempt> told;
    std::uint32_t told_at = 0;
    std::size_t messages_when_told = 0;
    // Records each attempt with the clock time and the message count at the moment it is told, to
    // show when in the flow the callback fires.
    flow.set_attempt_scored([&](const Attempt& attempt) {
        told.push_back(attempt);
        told_at = clock.time_ms();
        messages_when_told = midi_out.messages.size();
    });
    // Set before the exercise so the Attempt carries them; they are read back below.
    parameters.articulation = 0.30;
    parameters.instrument_file = "koto.wav";

    // Task 6: 1000 + 500 + 500 + 1000 ms after the lead-in, each step one ms late.
    const std::uint32_t melody_ms = 2000 + 1001 + 501 + 501 + 1001;
    std::uint32_t started = clock.time_ms();
    start_exercise(3, 0);
    ASSERT_EQ(clock.time_ms(), started + melody_ms);
    // answer_ms counts from the melody's end, so advancing 1234 ms before the click gives
    // answer_ms 1234.
    clock.advance(1234);
    flow.GroupBox4Click();
    flow.GroupBox4Click(); // already answered
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0].task, 6) << "the played task";
    EXPECT_TRUE(told[0].correct);
    EXPECT_TRUE(told[0].first_attempt);
    EXPECT_EQ(told[0].answer_ms, 1234.0);
    EXPECT_DOUBLE_EQ(told[0].articulation, 0.30);
    EXPECT_EQ(told[0].instrument, "koto.wav");

    // A wrong answer in the melody's last turn is told at once, before the blink and the replay.
    started = clock.time_ms();
    // Posted for exactly the melody's end, the last turn, so the wrong answer comes with answer_ms
    // 0.
    pump.post_input(started + melody_ms, [this] { flow.GroupBox5Click(); });
    start_exercise(3, 0);
    ASSERT_EQ(told.size(), 2U);
    EXPECT_FALSE(told[1].correct);
    EXPECT_EQ(told[1].task, 6);
    EXPECT_EQ(told[1].answer_ms, 0.0);
    EXPECT_EQ(told_at, started + melody_ms);
    // The count at the moment it was told is below the final count, so the replay's messages were
    // sent after the callback.
    EXPECT_LT(messages_when_told, midi_out.messages.size()) << "the replay came after";

    // The acknowledgement after the replay is no answer.
    flow.GroupBox4Click();
    EXPECT_EQ(screen.window_colour, parameters.flash_colour);
    EXPECT_EQ(told.size(), 2U);
}

TEST_F(ExerciseFlowTest, EachStateAcceptsOnlyItsInput) {
    // Ready: answers do nothing.
    flow.GroupBox4Click();
    flow.FormKeyDown(keys::down);
    EXPECT_EQ(score.answer_count, 0);
    EXPECT_EQ(score.correct_text, "");

    // Awaiting answer: a new exercise does nothing.
    start_exercise(2, 1);
    flow.FormKeyDown(keys::right);
    EXPECT_EQ(random.calls, 2);
    EXPECT_TRUE(awaiting_answer());

    // Correct answer -> Ready: the next Enter starts a new exercise.
    flow.FormKeyDown(keys::down);
    EXPECT_EQ(score.correct_count, 1);
    // Pair 20 gives tasks 40 and 41; two more draws bring calls to 4.
    random.draws = {20, 0};
    flow.FormKeyDown(keys::enter);
    EXPECT_EQ(random.calls, 4);
    EXPECT_EQ(flow.upper_task, 40);
    // A new exercise resets the window colour that the correct answer had lit.
    EXPECT_EQ(screen.window_colour, parameters.background_colour) << "a new exercise clears the lit screen";
}

TEST_F(ExerciseFlowTest, ScoreTextsOverSeveralAnswers) {
    const struct {
        int answer_with;
        const char* percentage;
    } answers[] = {{0, "100 %"}, {1, "50 %"}, {1, "33 %"}, {0, "50 %"}};
    for (const auto& a : answers) {
        // Pair 7 with pattern 0 played, so GroupBox4 (upper) is right and GroupBox5 is wrong.
        start_exercise(7, 0);
        if (a.answer_with == 0) {
            flow.GroupBox4Click();
        } else {
            flow.GroupBox5Click();
        }
        EXPECT_EQ(score.percentage_text, a.percentage);
    }
}

TEST_F(ExerciseFlowTest, PairsFromEighteenOnComeFromTheSecondGenerator) {
    // Pair 27 gives tasks 54 and 55; pattern 1 plays the lower one, so current_task is 55.
    start_exercise(27, 1);
    EXPECT_EQ(flow.upper_task, 54);
    EXPECT_EQ(screen.note_slots[2].shape, shapes::tall) << "task 54: soft, loud, soft, soft";
    EXPECT_EQ(screen.note_slots[21].shape, shapes::tall) << "task 55 starts loud";
    EXPECT_EQ(flow.current_task, 55);
}

TEST_F(ExerciseFlowTest, PreviewDrawsTasksZeroAndOne) {
    // Upper task 0 uses slots 1 to 3 (three beats), so slot 4 stays hidden; lower task 1 ends at
    // slot 24; the last task drawn leaves current_task at 1.
    flow.show_preview();
    EXPECT_TRUE(screen.note_slots[3].visible);
    EXPECT_FALSE(screen.note_slots[4].visible);
    EXPECT_TRUE(screen.note_slots[24].visible);
    EXPECT_FALSE(screen.note_slots[25].visible);
    EXPECT_EQ(flow.current_task, 1);
}

} // namespace
} // namespace klangor::trainer1

namespace klangor::trainer1 {
namespace {

enum class Start { ready, awaiting_answer, acknowledgement_pending };
enum class Input { new_exercise, upper, lower };

// One row of the state table: a starting state, one input, and the outcome expected after it.
struct StateCase {
    Start state;
    Input input;
    bool accepted;      // the input changed the exercise
    bool playing_after; // flags after the input has been handled
    bool answered_after;
    bool flash_pending_after;
    const char* percentage_after; // Edit2
};

// The flow put into a state by real inputs; the upper pattern of pair 1 is the played one.
class ExerciseFlowStateTest : public ExerciseFlowTest {
public:
    // An empty TestBody lets the fixture be built directly inside a plain TEST loop, giving a
    // fresh rig for each table row.
    void TestBody() override {}

    // Ready leaves the rig untouched; the other states start pair 1 (tasks 2 and 3) with the upper
    // pattern played.
    void enter(Start state) {
        if (state == Start::ready) {
            return;
        }
        start_exercise(1, 0);
        if (state == Start::acknowledgement_pending) {
            flow.GroupBox5Click(); // wrong: blink, replay, then waiting for the acknowledgement
        }
    }

    void give(Input input) {
        // Scripted for the new-exercise input (pair 2); the answer inputs draw nothing and leave
        // it unused.
        random.draws = {2, 0};
        switch (input) {
        case Input::new_exercise:
            flow.FormKeyDown(keys::enter);
            break;
        case Input::upper:
            flow.FormKeyDown(keys::up);
            break;
        case Input::lower:
            flow.FormKeyDown(keys::down);
            break;
        }
    }
};

TEST(ExerciseFlowStates, EachStateAgainstEachInput) {
    // Every ready row expects answered true, so answers before any exercise are refused. Pending
    // plus Up acknowledges, which clears flash_pending. Pending plus Enter starts a new exercise,
    // which clears the answered flag, while the score keeps its 0 %.
    const StateCase cases[] = {
        {Start::ready, Input::new_exercise, true, false, false, false, ""},
        {Start::ready, Input::upper, false, false, true, false, ""},
        {Start::ready, Input::lower, false, false, true, false, ""},
        {Start::awaiting_answer, Input::new_exercise, false, false, false, false, ""},
        {Start::awaiting_answer, Input::upper, true, false, true, false, "100 %"},
        {Start::awaiting_answer, Input::lower, true, false, true, true, "0 %"},
        {Start::acknowledgement_pending, Input::new_exercise, true, false, false, false, "0 %"},
        {Start::acknowledgement_pending, Input::upper, true, false, true, false, "0 %"},
        {Start::acknowledgement_pending, Input::lower, false, false, true, true, "0 %"},
    };
    for (const StateCase& c : cases) {
        ExerciseFlowStateTest t;
        t.enter(c.state);
        const int draws_before = t.random.calls;
        const Colour colour_before = t.screen.window_colour;
        const int answers_before = t.score.answer_count;
        t.give(c.input);
        SCOPED_TRACE(::testing::Message()
                     << "state " << static_cast<int>(c.state) << ", input " << static_cast<int>(c.input));
        // Each accepted input does at least one of these: a new draw, a changed window colour, or
        // a new scored answer.
        const bool changed = t.random.calls != draws_before || t.screen.window_colour != colour_before ||
                             t.score.answer_count != answers_before;
        EXPECT_EQ(changed, c.accepted);
        EXPECT_EQ(t.scheduler.state.playing, c.playing_after);
        EXPECT_EQ(t.scheduler.state.answered, c.answered_after);
        EXPECT_EQ(t.flow.flash_pending, c.flash_pending_after);
        EXPECT_EQ(t.score.percentage_text, c.percentage_after);
    }
}

// The replay on an output heard `offset` ms after each due time.
class HeardOffsetFlowTest : public ExerciseFlowTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(HeardOffsetFlowTest, TheReplayLightsEachRectangleWhenItsToneIsHeard) {
    const std::uint32_t offset = GetParam();
    // The output is heard `offset` ms after each due time, which moves both when answers are taken
    // and when rectangles light.
    scheduler.set_heard_offset([offset] { return static_cast<double>(offset); });
    std::vector<Attempt> told;
    flow.set_attempt_scored([&](const Attempt& attempt) { told.push_back(attempt); });
    start_exercise(0, 0); // task 0 above: three beats of 1000 ms
    EXPECT_EQ(clock.time_ms(), 10000U + 2000U + 3003U + offset) << "answers are taken once the end is heard";
    clock.advance(700);
    // After the 700 ms wait, the replay's first note is due 2000 ms later, at the end of the
    // blink; each later note is due 1001 ms after the one before.
    const std::uint32_t melody = clock.time_ms() + 2000; // after the blink
    const std::uint32_t due[] = {melody, melody + 1001, melody + 2002};
    flow.GroupBox5Click(); // wrong
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0].answer_ms, 700.0) << "from the melody's end as heard";
    // lit_at maps each slot to the clock time it lit; each must equal its due time plus the
    // offset.
    EXPECT_EQ(lit_at, (std::map<int, std::uint32_t>{
                          {1, due[0] + offset}, {2, due[1] + offset}, {3, due[2] + offset}}));
    EXPECT_EQ(clock.time_ms(), due[2] + 1001 + offset) << "the arrow comes back once the replay is heard";
    EXPECT_TRUE(flow.bitbtn1_enabled);
    EXPECT_TRUE(flow.flash_pending);
}

// The offsets include 2281, which is longer than the 2000 ms blink.
INSTANTIATE_TEST_SUITE_P(Offsets, HeardOffsetFlowTest, ::testing::Values(0U, 7U, 281U, 2281U));

TEST_F(ExerciseFlowTest, AnswersBeforeTheEndIsHeardAreRefused) {
    scheduler.set_heard_offset([] { return 281.0; });
    // Task 0's last tone is due to end 5003 ms after the start, but with the 281 ms offset it is
    // heard ending at +281, so a click at +100 is still too early.
    const std::uint32_t end_due = clock.time_ms() + 2000 + 3003;       // task 0
    pump.post_input(end_due + 100, [this] { flow.GroupBox4Click(); }); // the last tone is still heard
    start_exercise(0, 0);
    EXPECT_EQ(score.answer_count, 0);
    EXPECT_TRUE(awaiting_answer());
}

} // namespace
} // namespace klangor::trainer1
