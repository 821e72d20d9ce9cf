#include "trainer2/exercise_flow.h"

#include "core/settings_controls.h"
#include "platform/midi_messages.h"
#include "tests/core/flow_rig.h"
#include "tests/core/random_scripted.h"
#include "tests/trainer1/system_event_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace klangor::trainer2 {
namespace {

using klangor::testing::RandomScripted;

// A MIDI device that records each message with its time stamp; with time stamps it is sent ahead.
class MidiOutStamped final : public MidiOut {
public:
    struct Sent {
        std::uint32_t message;
        std::uint32_t time_ms;
    };
    std::vector<Sent> sent;
    bool stamps = false;
    const ClockVirtual* clock = nullptr;

    bool takes_time_stamps() const override { return stamps; }
    void short_message(std::uint32_t message) override { sent.push_back({message, clock->time_ms()}); }
    void short_message_at(std::uint32_t message, std::uint32_t time_ms) override {
        sent.push_back({message, stamps ? time_ms : clock->time_ms()});
    }
    // Like the engine: a stamped message whose time has not come is taken back.
    bool withdraw_at(std::uint32_t message, std::uint32_t time_ms) override {
        const auto found = std::find_if(sent.begin(), sent.end(), [&](const Sent& s) {
            return s.message == message && s.time_ms == time_ms;
        });
        if (!stamps || found == sent.end() || deadline_reached(clock->time_ms(), time_ms)) {
            return false;
        }
        sent.erase(found);
        return true;
    }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }

    std::vector<std::uint32_t> note_on_times() const {
        std::vector<std::uint32_t> times;
        for (const Sent& s : sent) {
            if ((s.message & 0xF0) == midi::k_note_on && ((s.message >> 16) & 0xFF) != 0) {
                times.push_back(s.time_ms);
            }
        }
        return times;
    }
};

// Task 22: three beat notes. With tempo 1000 and the clock at 10000 when the arrow is pressed, the
// melody starts after the 3000 ms wait at 13000; each step comes in the first millisecond after its
// duration, so the penultimate tone starts at 14001 and the last at 15002. The window opens after
// 14001 + 700 and closes when the last tone stops, at 15002 + 601 (articulation 0.6).
constexpr int k_task = 22;
constexpr std::uint32_t k_pressed_at = 10000;
constexpr std::uint32_t k_penultimate_onset = 14001;
constexpr std::uint32_t k_last_onset = 15002;
constexpr std::uint32_t k_window_opens = 14701;  // a press must come after this millisecond
constexpr std::uint32_t k_window_closes = 15603; // the first millisecond that is late
constexpr std::uint32_t k_end_step = k_last_onset + 2001;

class Trainer2FlowTest : public ::testing::Test,
                         public klangor::testing::FlowRig<klangor::testing::SystemEventPump, MidiOutStamped> {
public:
    Trainer2FlowTest()
        : FlowRig(k_pressed_at,
                  {trainer2_defaults, LayoutGrid::trainer2, ExerciseScreen::trainer2, 180, 168}) {
        scheduler.set_heard_offset([this] { return latency_ms; });
        midi_out.clock = &clock;
        parameters.MaaritaKorkeudet();
        screen.palauta_ruutu(parameters);
    }

    klangor::testing::SystemEventPump& system_pump = loop_pump;
    EventPumpVirtual& pump = loop_pump.input();
    double latency_ms = 0.0;
    ExerciseFlow flow{parts(), {}};

    // The space bar pressed at `press_time` and handled `handled_after` ms later.
    void press_space(std::uint32_t press_time, std::uint32_t handled_after = 0, bool auto_repeat = false) {
        pump.post_input(press_time + handled_after, [this, press_time, auto_repeat] {
            flow.key_down(keys::space, press_time, auto_repeat);
        });
    }

    // Starts a run with the space bar at the clock's present time; `task` is drawn for a first attempt.
    void run(int task = k_task) {
        random.draws = {task};
        flow.key_down(keys::space, clock.time_ms(), false);
    }
};

TEST_F(Trainer2FlowTest, AHitInTheWindowLightsAtOnceAndScoresAtTheEnd) {
    bool lit_at_press = false;
    bool smiley_at_press = false;
    press_space(15100);
    pump.post_input(15101, [&] {
        lit_at_press = screen.window_colour == parameters.flash_colour;
        smiley_at_press = board.smileys().size() == 1;
        EXPECT_EQ(score.answer_count, 0) << "the point comes when the run ends";
    });
    run();
    EXPECT_TRUE(lit_at_press);
    EXPECT_TRUE(smiley_at_press);
    EXPECT_EQ(midi_out.note_on_times(),
              (std::vector<std::uint32_t>{13000, k_penultimate_onset, k_last_onset}));
    EXPECT_EQ(clock.time_ms(), k_end_step);
    EXPECT_LT(pump.process_calls(), 20U) << "the loop sleeps between its due times instead of spinning";
    EXPECT_EQ(score.correct_text, "  1");
    EXPECT_EQ(score.percentage_text, "100 %");
    EXPECT_FALSE(scheduler.state.replay);
    EXPECT_TRUE(flow.bitbtn2_enabled);
    EXPECT_TRUE(flow.panel8_ready);
    EXPECT_FALSE(flow.button3_enabled);
    ASSERT_EQ(flow.judged_presses().size(), 1U);
    const JudgedPress& judged = flow.judged_presses().front();
    EXPECT_TRUE(judged.on_time);
    EXPECT_DOUBLE_EQ(judged.offset_ms, 98.0);
    EXPECT_DOUBLE_EQ(judged.window_open_ms, -301.0);
    EXPECT_DOUBLE_EQ(judged.window_close_ms, 601.0);
}

// Presses of one run, each made at `at` and handled `handled_after` ms later, on an output heard `latency`
// ms after its stamps (a device that takes time stamps), on a busy machine whose sleeping waits end
// `wake_delay` ms late; and how the run is judged. Offsets are ms from the heard last onset.
struct PressCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> presses; // (at, handled_after)
    double latency;
    std::uint32_t wake_delay;
    bool hit;
    std::optional<std::uint32_t> judged_at; // the press that was judged; none: the presses were ignored
    double offset;
};

void PrintTo(const PressCase& c, std::ostream* out) {
    *out << c.name;
}

class Trainer2PressTest : public Trainer2FlowTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Trainer2PressTest, APressIsJudgedByItsOwnTimeAgainstTheHeardBounds) {
    const PressCase& c = GetParam();
    midi_out.stamps = c.latency > 0.0;
    latency_ms = c.latency;
    for (const auto& [at, handled_after] : c.presses) {
        press_space(at, handled_after);
    }
    pump.set_wake_delay(c.wake_delay);
    run();
    EXPECT_EQ(score.correct_count, c.hit ? 1 : 0);
    EXPECT_EQ(score.answer_count, 1);
    EXPECT_EQ(board.smileys().size(), c.hit ? 1U : 0U);
    EXPECT_EQ(scheduler.state.replay, !c.hit) << "a miss brings the repeat";
    if (!c.hit) {
        EXPECT_EQ(screen.window_colour, parameters.background_colour) << "a miss lights nothing";
    }
    ASSERT_EQ(flow.judged_presses().size(), c.judged_at ? 1U : 0U);
    if (c.judged_at) {
        const JudgedPress& judged = flow.judged_presses().front();
        EXPECT_EQ(judged.press_time, *c.judged_at);
        EXPECT_EQ(judged.on_time, c.hit);
        EXPECT_DOUBLE_EQ(judged.offset_ms, c.offset);
    }
}

// Without latency the window is open after 14701 and closes at 15603, the last onset heard at 15002; with
// 40 ms the window is 14741..15643 and the onset 15042. Each bound is pressed 1 ms either side and on it,
// handled 25 ms later while sleeping waits end 7 ms late.
const PressCase k_press_cases[] = {
    {"BeforeTheOpening", {{14700, 25}}, 0.0, 7, false, 14700, -302.0},
    {"AfterTheOpening", {{14702, 25}}, 0.0, 7, true, 14702, -300.0},
    {"BeforeTheClose", {{15602, 25}}, 0.0, 7, true, 15602, 600.0},
    {"AfterTheClose", {{15604, 25}}, 0.0, 7, false, 15604, 602.0},
    {"OnTheClose", {{15603, 25}}, 0.0, 7, false, 15603, 601.0},
    {"HeardLaterBeforeTheOpening", {{14740, 25}}, 40.0, 7, false, 14740, -302.0},
    {"HeardLaterAfterTheOpening", {{14742, 25}}, 40.0, 7, true, 14742, -300.0},
    {"HeardLaterBeforeTheClose", {{15642, 25}}, 40.0, 7, true, 15642, 600.0},
    {"HeardLaterAfterTheClose", {{15644, 25}}, 40.0, 7, false, 15644, 602.0},
    {"HeardLaterOnTheClose", {{15643, 25}}, 40.0, 7, false, 15643, 601.0},
    // The opening bound itself is still early.
    {"OnTheOpening", {{14701, 3}}, 0.0, 0, false, 14701, -301.0},
    // The 3 s wait (held back, handled at the melody's first turn), the first tone, and the first tone
    // again handled after the second has started are ignored; the press in the window is judged.
    {"DuringTheWaitAndTheFirstToneThenInTheWindow",
     {{11000, 0}, {13500, 0}, {13995, 20}, {14900, 0}},
     0.0,
     0,
     true,
     14900,
     -102.0},
    // 40 ms late the child still hears the first tone when the scheduler is at the second: ignored.
    {"TheFirstToneAsHeardThenInTheWindow", {{14040, 5}, {15000, 0}}, 40.0, 0, true, 15000, -42.0},
    // The first press counts: early, and a later one inside the window changes nothing.
    {"EarlyThenInsideTheWindow", {{14300, 0}, {14900, 0}}, 0.0, 0, false, 14300, -702.0},
};

INSTANTIATE_TEST_SUITE_P(Presses, Trainer2PressTest, ::testing::ValuesIn(k_press_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trainer2FlowTest, TheWindowFlagOpensAndClosesAtTheBounds) {
    std::vector<bool> open_at;
    for (const std::uint32_t at :
         {k_window_opens, k_window_opens + 1, k_window_closes - 1, k_window_closes}) {
        pump.post_input(at, [&] { open_at.push_back(flow.response_window); });
    }
    run();
    EXPECT_EQ(open_at, (std::vector<bool>{false, true, true, false}));
}

TEST_F(Trainer2FlowTest, APressAfterTheLastToneStoppedButBeforeTheEndIsAMiss) {
    press_space(16500);
    run();
    EXPECT_EQ(score.answer_count, 1);
    EXPECT_EQ(score.correct_count, 0);
}

TEST_F(Trainer2FlowTest, NoPressIsAMissAndTheRepeatLightsTheSameRectanglesUnscored) {
    run();
    EXPECT_EQ(score.answer_count, 1);
    EXPECT_EQ(score.percentage_text, "0 %");
    EXPECT_TRUE(scheduler.state.replay);
    EXPECT_TRUE(flow.judged_presses().empty());

    // Each rectangle turns yellow when its tone starts, not before.
    std::vector<bool> lit_before_its_tone;
    pump.post_input(clock.time_ms() + 3000 + 990, [&] {
        lit_before_its_tone.push_back(screen.note_slots[2].colour == parameters.highlight_colour);
    });
    screen.note_slots[1].colour = colours::navy; // shows whether the repeat redraws (it must not)
    const int draws_before = random.calls;
    run(k_task + 1);
    EXPECT_EQ(random.calls, draws_before) << "the repeat draws no task";
    EXPECT_EQ(flow.current_task, k_task);
    EXPECT_EQ(lit_before_its_tone, std::vector<bool>{false});
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(screen.note_slots[slot].colour, parameters.highlight_colour) << slot;
    }
    EXPECT_EQ(score.answer_count, 1) << "the repeat is not counted";
    EXPECT_FALSE(scheduler.state.replay);

    run(5);
    EXPECT_EQ(flow.current_task, 5) << "after the repeat a new task is drawn";
    EXPECT_EQ(screen.note_slots[1].colour, parameters.note_colour);
}

// The press table: what a press in or out of the window does on a first attempt and in a repeat.
struct TableCase {
    bool repeat;
    std::uint32_t press;
    bool lit;
    std::size_t smileys;
    std::int32_t points;
};

class Trainer2PressTableTest : public Trainer2FlowTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(Trainer2PressTableTest, LightSmileyAndPoint) {
    const TableCase& c = GetParam();
    if (c.repeat) {
        run(); // missed: the next run is the repeat
    }
    const std::int32_t answers_before = score.answer_count;
    bool lit = false;
    press_space(c.press);
    press_space(c.press + 50); // a second press changes nothing
    pump.post_input(c.press + 60, [&] { lit = screen.window_colour == parameters.flash_colour; });
    run();
    EXPECT_EQ(lit, c.lit);
    EXPECT_EQ(board.smileys().size(), c.smileys);
    EXPECT_EQ(score.correct_count, c.points);
    EXPECT_EQ(score.answer_count, answers_before + (c.repeat ? 0 : 1));
}

void PrintTo(const TableCase& c, std::ostream* out) {
    *out << (c.repeat ? "repeat" : "first attempt") << ", press at " << c.press;
}

// A repeat starts 7003 ms later than a first attempt: the first run's length.
INSTANTIATE_TEST_SUITE_P(Table, Trainer2PressTableTest,
                         ::testing::Values(TableCase{false, 15000, true, 1, 1},
                                           TableCase{false, 14500, false, 0, 0},
                                           TableCase{true, 15000 + 7003, true, 0, 0},
                                           TableCase{true, 14500 + 7003, false, 0, 0}));

TEST_F(Trainer2FlowTest, ScoreTextsOverEightFirstAttempts) {
    // Hits on the 1st, 3rd, 4th, 6th and 8th attempt; each miss brings its repeat in between.
    const bool hits[] = {true, false, true, true, false, true, false, true};
    std::vector<std::string> shown; // the boxes after each first attempt and its repeat
    for (const bool will_hit : hits) {
        const std::uint32_t start = clock.time_ms();
        if (will_hit) {
            press_space(start + (15000 - k_pressed_at));
        }
        run();
        if (!will_hit) {
            run(); // the repeat, no press
        }
        shown.push_back(score.correct_text + " / " + score.percentage_text);
    }
    // 1/1, 1/2, 2/3 (66.7), 3/4, 3/5, 4/6 (66.7), 4/7 (57.1), 5/8 (62.5, to even).
    EXPECT_EQ(shown, (std::vector<std::string>{"  1 / 100 %", "  1 / 50 %", "  2 / 67 %", "  3 / 75 %",
                                               "  3 / 60 %", "  4 / 67 %", "  4 / 57 %", "  5 / 62 %"}));
}

TEST_F(Trainer2FlowTest, OneHitInEightIsTwelvePercent) {
    press_space(15000);
    run();
    for (int i = 0; i < 7; ++i) {
        run();
        run();
    }
    EXPECT_EQ(score.answer_count, 8);
    EXPECT_EQ(score.percentage_text, "12 %");
}

TEST_F(Trainer2FlowTest, ARepeatAfterAResetLeavesTheBoxesAsTheResetLeftThem) {
    run(); // miss
    score.reset();
    board.clear();
    run(); // the repeat
    EXPECT_EQ(score.correct_text, " ");
    EXPECT_EQ(score.percentage_text, " ");
}

TEST_F(Trainer2FlowTest, TheToneBarAfterAMissShowsTaskZeroAndTheRepeatPlaysIt) {
    run(27); // four levels, no press: a miss
    flow.show_preview();
    EXPECT_EQ(flow.current_task, 0);
    EXPECT_TRUE(screen.note_slots[1].visible);
    midi_out.sent.clear();
    run();
    std::vector<std::uint32_t> keys;
    for (const auto& s : midi_out.sent) {
        if ((s.message & 0xF0) == midi::k_note_on) {
            keys.push_back((s.message >> 8) & 0xFF);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{50, 50, 50})) << "task 0: three tones of level 1";
}

TEST_F(Trainer2FlowTest, ColourSquaresAreRefusedDuringARun) {
    SettingsControls settings(parameters, screen, scheduler.state, score, board, {}, {});
    pump.post_input(14000, [&] { settings.choose_scheme(SchemeId::navy); });
    run();
    EXPECT_EQ(parameters.background_colour, colours::green);
    settings.choose_scheme(SchemeId::navy);
    EXPECT_EQ(parameters.background_colour, colours::navy);
}

TEST_F(Trainer2FlowTest, AutoRepeatNeitherStartsNorAnswers) {
    flow.key_down(keys::space, clock.time_ms(), true);
    EXPECT_EQ(random.calls, 0);
    EXPECT_EQ(clock.time_ms(), k_pressed_at);

    press_space(15000, 0, true); // the held bar repeats inside the window
    run();
    EXPECT_TRUE(flow.judged_presses().empty());
    EXPECT_EQ(score.correct_count, 0);
}

TEST_F(Trainer2FlowTest, KeysThatStartAndKeysThatDoNot) {
    for (const int key : {keys::enter, keys::right, keys::space}) {
        const std::uint32_t before = clock.time_ms();
        random.draws = {k_task};
        flow.key_down(key, before, false);
        EXPECT_EQ(clock.time_ms(), before + 7003) << key;
        run(); // the repeat after the miss
    }
    const std::uint32_t before = clock.time_ms();
    flow.key_down(65, before, false); // 'A'
    EXPECT_EQ(clock.time_ms(), before);
}

TEST_F(Trainer2FlowTest, NoStartDuringARunAndTheArrowComesBackAtTheEndStep) {
    pump.post_input(14000, [this] { flow.key_down(keys::enter, 14000, false); });
    pump.post_input(14001, [this] { flow.BitBtn2Click(); });
    bool arrow_disabled_during_run = false;
    pump.post_input(14500, [&] { arrow_disabled_during_run = !flow.bitbtn2_enabled && !flow.panel8_ready; });
    run();
    EXPECT_EQ(random.calls, 1);
    EXPECT_TRUE(arrow_disabled_during_run);
    EXPECT_TRUE(flow.bitbtn2_enabled);
}

TEST_F(Trainer2FlowTest, AnEndingDuringTheWaitReturnsSoonUnscoredAndNothingStartsAfter) {
    system_pump.post_system_event(11000, [this] { flow.abandon(); });
    run();
    EXPECT_LE(clock.time_ms(), 11000U + ExerciseFlow::k_ending_check_ms);
    EXPECT_TRUE(midi_out.sent.empty()) << "no tone";
    EXPECT_EQ(score.answer_count, 0);
    const std::uint32_t ended_at = clock.time_ms();
    flow.key_down(keys::space, ended_at, false);
    EXPECT_EQ(clock.time_ms(), ended_at) << "nothing starts once the program ends";
}

TEST_F(Trainer2FlowTest, AnEndingDuringTheMelodyStopsItUnscored) {
    system_pump.post_system_event(14200, [this] {
        flow.abandon();
        scheduler.end_playback();
    });
    run();
    EXPECT_EQ(clock.time_ms(), 14200U);
    EXPECT_EQ(score.answer_count, 0);
    EXPECT_FALSE(scheduler.state.playing);
    ASSERT_FALSE(midi_out.sent.empty());
    EXPECT_EQ(midi_out.sent.back().message, midi::k_all_notes_off);
    EXPECT_EQ(midi_out.note_on_times().size(), 2U);
}

TEST_F(Trainer2FlowTest, WavModeSendsAllNotesOffAtEveryStopToo) {
    parameters.midi_mode = false;
    parameters.MaaritaKorkeudet();
    midi_out.stamps = true; // records each message's due time
    run();
    std::vector<std::uint32_t> off_times;
    for (const auto& s : midi_out.sent) {
        if (s.message == midi::k_all_notes_off) {
            off_times.push_back(s.time_ms);
        }
    }
    EXPECT_EQ(off_times, (std::vector<std::uint32_t>{13601, 14602, k_window_closes}));
}

TEST_F(Trainer2FlowTest, TheEndComesWithTheLastToneWhenItIsLongerThanTwoSeconds) {
    parameters.set_tempo(2500.0); // beyond the bar's range, to reach the case
    run();
    EXPECT_EQ(clock.time_ms(), 13000U + 2501U + 2501U + 2501U);
}

// The repeat on an output heard `offset` ms after each due time.
class Trainer2HeardOffsetTest : public Trainer2FlowTest,
                                public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(Trainer2HeardOffsetTest, TheRepeatLightsEachRectangleAndEndsWhenItIsHeard) {
    const std::uint32_t offset = GetParam();
    midi_out.stamps = true;
    latency_ms = offset;
    run(); // no press: the next run is the repeat
    EXPECT_EQ(clock.time_ms(), k_end_step + offset) << "the first run ends when its end is heard";

    const std::uint32_t melody = clock.time_ms() + ExerciseFlow::k_lead_in_ms;
    const std::uint32_t due[] = {melody, melody + 1001, melody + 2002};
    bool arrow_back_before_end = true;
    pump.post_input(due[2] + 2001 + offset - 1, [&] { arrow_back_before_end = flow.bitbtn2_enabled; });
    run();
    EXPECT_EQ(lit_at, (std::map<int, std::uint32_t>{
                          {1, due[0] + offset}, {2, due[1] + offset}, {3, due[2] + offset}}));
    EXPECT_FALSE(arrow_back_before_end);
    EXPECT_EQ(clock.time_ms(), due[2] + 2001 + offset) << "the end step comes once the end is heard";
    EXPECT_TRUE(flow.bitbtn2_enabled);
    EXPECT_EQ(midi_out.note_on_times(),
              (std::vector<std::uint32_t>{13000, k_penultimate_onset, k_last_onset, due[0], due[1], due[2]}))
        << "the tones themselves keep their due times";
}

INSTANTIATE_TEST_SUITE_P(Offsets, Trainer2HeardOffsetTest, ::testing::Values(0U, 7U, 281U, 2281U));

TEST_F(Trainer2FlowTest, APressInsideTheHeardWindowIsNotCutOffByTheEndStep) {
    // Bluetooth headphones measured at +500 ms on top of an output heard 1781 ms late.
    midi_out.stamps = true;
    latency_ms = 2281.0;
    // The window closes as heard at 15603 + 2281, after the end step's due time (17003).
    press_space(k_window_closes + 2281 - 10, 30);
    run();
    EXPECT_EQ(score.correct_count, 1);
    ASSERT_EQ(flow.judged_presses().size(), 1U);
    EXPECT_DOUBLE_EQ(flow.judged_presses().front().offset_ms, 601.0 - 10.0);
}

// The tone/pause bar moved while the last tone sounds, after its stop was sent ahead (at 15503 for 15603):
// the window closes when the tone stops as it is heard now.
struct RatioCase {
    double ratio;
    std::uint32_t changed_at;
    std::uint32_t pressed_at;
    bool expected_hit;
};

void PrintTo(const RatioCase& c, std::ostream* out) {
    *out << "ratio " << c.ratio << " from " << c.changed_at << ", press " << c.pressed_at;
}

class Trainer2RatioTest : public Trainer2FlowTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(Trainer2RatioTest, ARatioChangedAfterTheLastStopWasSentMovesTheClosingBound) {
    const RatioCase& c = GetParam();
    midi_out.stamps = true;
    pump.post_input(c.changed_at, [this, &c] { parameters.articulation = c.ratio; });
    press_space(c.pressed_at);
    run();
    ASSERT_EQ(flow.judged_presses().size(), 1U);
    EXPECT_EQ(flow.judged_presses().front().on_time, c.expected_hit);
    EXPECT_EQ(score.correct_count, c.expected_hit ? 1 : 0);
}

// 0.8: the stop moves to 15002 + 801; 0.5: it is overdue at the change and comes then.
INSTANTIATE_TEST_SUITE_P(Table, Trainer2RatioTest,
                         ::testing::Values(RatioCase{0.8, 15550, 15700, true},
                                           RatioCase{0.8, 15550, 15802, true},
                                           RatioCase{0.8, 15550, 15803, false},
                                           RatioCase{0.5, 15520, 15530, false}));

TEST_F(Trainer2FlowTest, AnOffsetChangedDuringARunIsJudgedFromTheNextRunOn) {
    midi_out.stamps = true;
    latency_ms = 40.0;
    // The output grows its latency while the first run plays. 10 ms after the window opens as heard
    // with 40 ms, which would be early with 300 ms.
    pump.post_input(13500, [this] { latency_ms = 300.0; });
    press_space(k_window_opens + 40 + 10);
    run();
    EXPECT_EQ(score.correct_count, 1);
    EXPECT_DOUBLE_EQ(flow.judged_presses().back().offset_ms, -301.0 + 10.0);
    EXPECT_EQ(clock.time_ms(), k_end_step + 40);
    // 50 ms after the window closes as heard with 40 ms, still inside it with 300 ms.
    const std::uint32_t later = clock.time_ms() - k_pressed_at;
    press_space(k_window_closes + later + 40 + 50);
    run();
    EXPECT_EQ(score.correct_count, 2);
    EXPECT_DOUBLE_EQ(flow.judged_presses().back().offset_ms, 601.0 + 40.0 + 50.0 - 300.0);
}

} // namespace
} // namespace klangor::trainer2
