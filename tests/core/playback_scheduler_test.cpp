/*
 * Checks PlaybackScheduler on a virtual clock and event pump. mskello plays the slots from
 * state.current_slot up to the terminator. It starts each tone, stops it strictly after the
 * articulation share of its duration, steps on strictly after the full duration, and at the end
 * clears playing and answered. The fake MIDI and WAV outputs log each action with its time.
 * StampedPlaybackTest uses a device that takes time stamps, to which messages go k_send_ahead_ms
 * early and can be taken back. The heard-offset tests delay the replay lights and the end by the
 * output's offset.
 */
#include "core/playback_scheduler.h"

#include "platform/event_pump_virtual.h"
#include "platform/midi_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace klangor {
namespace {

// One message as the tests see it: when it sounds, and the packed message. The defaulted == lets
// whole logs be compared with EXPECT_EQ.
struct Sent {
    std::uint32_t at_ms;
    std::uint32_t message;
    friend bool operator==(const Sent&, const Sent&) = default;
};

// Prints the message in hex so that a failing comparison is readable.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.at_ms << " ms, 0x" << std::hex << s.message << std::dec << "}";
}

// Keeps every message with the virtual time at which it was sent.
class MidiOutLog final : public MidiOut {
public:
    // Stamps each message with the clock reading at hand-over; the tests show these readings equal
    // the due times.
    MidiOutLog(const Clock& clock, std::vector<Sent>& log) : clock_(clock), log_(log) {}
    void short_message(std::uint32_t message) override { log_.push_back({clock_.time_ms(), message}); }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }

private:
    const Clock& clock_;
    std::vector<Sent>& log_;
};

// A device that places each message at its time stamp, like the embedded synthesizer: keeps the
// stamp and the clock reading at which the message was handed over.
class MidiOutStamped final : public MidiOut {
public:
    // due_ms is the stamp the scheduler gave and sent_ms the clock when it handed the message
    // over; their difference shows how far ahead it was sent.
    struct Stamped {
        std::uint32_t due_ms;
        std::uint32_t sent_ms;
        std::uint32_t message;
    };
    explicit MidiOutStamped(const Clock& clock) : clock_(clock) {}
    void short_message(std::uint32_t message) override { short_message_at(message, clock_.time_ms()); }
    bool takes_time_stamps() const override { return true; }
    void short_message_at(std::uint32_t message, std::uint32_t time_ms) override {
        log.push_back({time_ms, clock_.time_ms(), message});
    }
    // Like the engine: a message not yet due is taken back; one whose time has come has sounded.
    bool withdraw_at(std::uint32_t message, std::uint32_t time_ms) override {
        // A message whose time has come has sounded and stays in the log. One still ahead is
        // removed and noted in withdrawn. The call returns true in both cases.
        if (deadline_reached(clock_.time_ms(), time_ms)) {
            return true;
        }
        const auto found = std::find_if(log.begin(), log.end(), [&](const Stamped& s) {
            return s.due_ms == time_ms && s.message == message;
        });
        if (found != log.end()) {
            withdrawn.push_back({found->due_ms, found->message});
            log.erase(found);
        }
        return true;
    }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return false; }

    // What sounds: each message at its stamp, those taken back left out.
    std::vector<Sent> due() const {
        // Only the stamps and messages, in hand-over order, so this log can be compared with a
        // port's.
        std::vector<Sent> stamps;
        for (const Stamped& s : log) {
            stamps.push_back({s.due_ms, s.message});
        }
        return stamps;
    }
    std::vector<Stamped> log;
    std::vector<Sent> withdrawn;

private:
    const Clock& clock_;
};

class WavTonesLog final : public WavTones {
public:
    explicit WavTonesLog(std::vector<std::string>& log) : log_(log) {}
    // In WAV mode the level passed is the pitch table's own value, e.g. 34600.
    void tone_start_level(std::int32_t rate_hz, std::uint32_t time_ms) override {
        add("level " + std::to_string(rate_hz), time_ms);
    }
    void tone_start_loud(std::uint32_t time_ms) override { add("loud", time_ms); }
    void tone_start_soft(std::uint32_t time_ms) override { add("soft", time_ms); }
    void tone_rest(std::uint32_t time_ms) override { add("rest", time_ms); }
    void tone_stop(std::uint32_t time_ms) override { add("stop", time_ms); }
    // Removes the pending stop only from timed, so timed shows where each stop finally sounds
    // while the plain log keeps every call.
    bool tone_stop_withdraw(std::uint32_t time_ms) override {
        const auto found = std::find(timed.begin(), timed.end(), "stop@" + std::to_string(time_ms));
        if (found != timed.end()) {
            timed.erase(found);
        }
        return true;
    }
    // Each action with the time it is due: "loud@1001".
    std::vector<std::string> timed;

private:
    void add(const std::string& action, std::uint32_t time_ms) {
        log_.push_back(action);
        timed.push_back(action + "@" + std::to_string(time_ms));
    }
    std::vector<std::string>& log_;
};

// 0x90 is the MIDI note-on status on the first channel; midi::pack puts status, key and velocity
// into one short message.
constexpr std::uint32_t note_on(std::uint8_t key, std::uint8_t velocity) {
    return midi::pack(0x90, key, velocity);
}
// Each tone is ended with all-notes-off rather than a note-off for its key.
constexpr std::uint32_t k_stop = midi::k_all_notes_off;

struct Note {
    std::int32_t pitch;
    double duration;
};

class PlaybackSchedulerTest : public ::testing::Test {
protected:
    ClockVirtual clock{0};
    EventPumpVirtual pump{clock};
    // trainer1's slot count, all created yellow.
    NoteSlots slots{trainer1_slots::count, colours::yellow};
    ExerciseParameters parameters = trainer1_defaults();
    std::vector<Sent> sent;
    std::vector<std::string> wav_log;
    MidiOutLog midi_out{clock, sent};
    WavTonesLog wav{wav_log};
    int repaints = 0;
    // The device comes through a callback so a test can swap it; the last callback counts
    // repaints.
    PlaybackScheduler scheduler{
        clock, pump, slots, parameters, [this] { return &midi_out; }, wav, [this] { ++repaints; }};

    // Writes the notes from `first` with columns 1, 2, 3, ... and a terminator after them.
    void write(int first, std::initializer_list<Note> notes) {
        // Columns 20, 40, 60 and so on keep pos_x non-zero. The slot after the notes gets pos_x 0
        // and pitch 99, a value that would stand out in any log.
        int slot = first;
        for (const Note& n : notes) {
            slots[slot].pos_x = 20 * (slot - first + 1);
            slots[slot].pitch = n.pitch;
            slots[slot].duration = n.duration;
            ++slot;
        }
        slots[slot].pos_x = 0;
        slots[slot].pitch = 99; // a terminator is never played
    }

    // Sets the state for a playback from `first` and runs it. mskello returns only after the
    // pattern has ended, so each test reads the logs and flags right after this call.
    void play(int first, bool replay = false) {
        scheduler.state.current_slot = first;
        scheduler.state.tone_started = false;
        scheduler.state.playing = true;
        scheduler.state.answered = true;
        scheduler.state.replay = replay;
        scheduler.mskello(clock.time_ms());
    }
};

TEST_F(PlaybackSchedulerTest, StopsAfterTheArticulatedShareAndStepsAfterTheFullDuration) {
    write(1, {{54, 1000}, {1, 1000}, {2, 500}});
    play(1);
    // 54 is a level, 1 means loud and 2 soft, and levels use velocity 115. Each stop comes at the
    // first millisecond after 0.55 of the duration. Each next tone starts one millisecond after
    // the full duration, so the starts drift by one: 0, 1001, 2002.
    const std::vector<Sent> expected{
        {0, note_on(54, 115)},    {551, k_stop},        // 0.55 x 1000 = 550, strictly more
        {1001, note_on(60, 127)}, {1552, k_stop},       // loud: key 60, velocity 127
        {2002, note_on(60, 60)},  {2002 + 276, k_stop}, // soft; 0.55 x 500 = 275
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(clock.time_ms(), 2002U + 501U) << "the last note's own length ends the playback";
    EXPECT_FALSE(scheduler.state.playing);
    EXPECT_FALSE(scheduler.state.answered);
    // current_slot stays on the last note played, not on the terminator.
    EXPECT_EQ(scheduler.state.current_slot, 3);
}

TEST_F(PlaybackSchedulerTest, TimingTable) {
    struct Case {
        double articulation;
        double duration;
        std::uint32_t stop_at;
        std::uint32_t end_at;
    };
    // Both times are the first whole millisecond strictly after the exact value: 0.30 x 200 = 60
    // gives 61, and 274.725 gives 275, not 276. clock.set(5000) shows that they count from the
    // start of the playback.
    const Case cases[] = {
        {0.55, 1000, 551, 1001},
        {0.30, 200, 61, 201},
        {0.80, 1800, 1441, 1801},
        {0.55, 499.5, 275, 500}, // half of an odd tempo: 274.725 -> 275, 499.5 -> 500
    };
    for (const Case& c : cases) {
        sent.clear();
        clock.set(5000);
        parameters.articulation = c.articulation;
        // Each round rewrites slot 21 and puts a fresh terminator after it.
        write(21, {{50, c.duration}});
        play(21);
        ASSERT_EQ(sent.size(), 2U);
        EXPECT_EQ(sent[1].at_ms - 5000, c.stop_at) << c.articulation << " x " << c.duration;
        EXPECT_EQ(clock.time_ms() - 5000, c.end_at) << c.duration;
    }
}

TEST_F(PlaybackSchedulerTest, ALeadingRestIsSilentForItsDuration) {
    write(1, {{0, 1000}, {56, 1000}});
    play(1);
    ASSERT_EQ(sent.size(), 4U);
    // A rest sends a note-off for key 60 with velocity 0, which sounds nothing, and is then
    // stopped and stepped exactly like a tone.
    EXPECT_EQ(sent[0], (Sent{0, midi::pack(0x80, 60, 0)}));
    EXPECT_EQ(sent[1], (Sent{551, k_stop}));
    EXPECT_EQ(sent[2], (Sent{1001, note_on(56, 115)}));
}

TEST_F(PlaybackSchedulerTest, AReplayHighlightsEveryRectangleAsItsToneStartsRestsToo) {
    write(21, {{50, 500}, {0, 500}, {52, 500}});
    for (int slot = 21; slot <= 24; ++slot) {
        slots[slot].colour = parameters.note_colour;
    }
    scheduler.state.current_slot = 21;
    scheduler.state.tone_started = false;
    scheduler.state.playing = true;
    scheduler.state.replay = true;
    // Runs at 400, before the rest in slot 22 is due at 501, so the rest must still have the note
    // colour.
    pump.post_input(400,
                    [this] { EXPECT_EQ(slots[22].colour, parameters.note_colour) << "not yet started"; });
    scheduler.mskello(0);
    for (int slot = 21; slot <= 23; ++slot) {
        EXPECT_EQ(slots[slot].colour, parameters.highlight_colour) << slot;
    }
    EXPECT_EQ(slots[24].colour, parameters.note_colour) << "the terminator is not played";
    // One repaint per tone start, rest included, and none when the playback ends.
    EXPECT_EQ(repaints, 3);
}

// An input due at 1001, the end of the only note, is handled in the loop's last turn, when playing
// and answered are already false.
TEST_F(PlaybackSchedulerTest, TheLastTurnProcessesInputWithTheFlagsAlreadyCleared) {
    write(1, {{50, 1000}});
    bool seen_playing = true;
    bool seen_answered = true;
    pump.post_input(1001, [&] {
        seen_playing = scheduler.state.playing;
        seen_answered = scheduler.state.answered;
    });
    play(1);
    EXPECT_FALSE(seen_playing);
    EXPECT_FALSE(seen_answered);
    // The queue is empty, so that last turn did process the posted input.
    EXPECT_EQ(pump.pending_inputs(), 0U);
}

TEST_F(PlaybackSchedulerTest, ALoopHeldPastTheLimitEndsAsAtItsTerminator) {
    write(1, {{50, 1000}, {52, 1000}});
    // A message box opened from a menu holds the loop for 25 s while the first tone sounds.
    pump.post_input(100, [this] { clock.advance(25000); });
    play(1);
    // The time counted into elapsed_ms passes k_time_limit_ms. The scheduler then ends the
    // playback: flags cleared, no tone sounding, and all-notes-off as the last message.
    EXPECT_FALSE(scheduler.state.playing);
    EXPECT_FALSE(scheduler.state.answered);
    EXPECT_FALSE(scheduler.state.sounding);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().message, k_stop);
    EXPECT_GT(scheduler.state.elapsed_ms, PlaybackScheduler::k_time_limit_ms);
}

TEST_F(PlaybackSchedulerTest, AnArticulationChangeDuringPlaybackActsAtOnce) {
    write(1, {{50, 1000}, {52, 1000}});
    // Articulation is read when each stop is due, not when the tone starts. Set at 300, it moves
    // the first stop to 801 and the second to 1001 + 801.
    pump.post_input(300, [this] { parameters.articulation = 0.8; });
    play(1);
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[1], (Sent{801, k_stop}));
    EXPECT_EQ(sent[3], (Sent{1001 + 801, k_stop}));
}

TEST_F(PlaybackSchedulerTest, ADeviceChangeDuringPlaybackIsUsedAtTheNextStep) {
    write(1, {{50, 1000}, {52, 1000}});
    std::vector<Sent> second_log;
    MidiOutLog second{clock, second_log};
    MidiOut* current = &midi_out;
    // The device callback is asked at each send. This scheduler has no repaint callback.
    PlaybackScheduler switching{clock, pump, slots, parameters, [&current] { return current; }, wav};
    // The switch at 700 falls between the first stop (551) and the second tone (1001), so that
    // tone goes to the second log. With no device from 1500 on, the second stop (1552) goes
    // nowhere and the playback still ends.
    pump.post_input(700, [&] { current = &second; });
    pump.post_input(1500, [&] { current = nullptr; }); // a failed open: sends are silent no-ops
    switching.state.playing = true;
    switching.mskello(0);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, note_on(50, 115)}, {551, k_stop}}));
    EXPECT_EQ(second_log, (std::vector<Sent>{{1001, note_on(52, 115)}}));
    EXPECT_FALSE(switching.state.playing);
}

TEST_F(PlaybackSchedulerTest, WavModeUsesTheVoiceAndSendsNoMidi) {
    parameters.midi_mode = false;
    // MaaritaKorkeudet rebuilds the table for WAV mode, where 34600 is a level. Loud, soft and
    // rest each have their own call, and each one is followed by a stop.
    parameters.MaaritaKorkeudet();
    write(1, {{34600, 500}, {1, 500}, {2, 500}, {0, 500}});
    play(1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(wav_log, (std::vector<std::string>{"level 34600", "stop", "loud", "stop", "soft", "stop",
                                                 "rest", "stop"}));
}

TEST_F(PlaybackSchedulerTest, TheLoopSleepsBetweenStepsInsteadOfSpinning) {
    write(1, {{50, 1000}, {52, 1000}, {54, 1000}});
    play(1);
    // Each note needs a start, a stop and a step: a handful of turns, not one per millisecond.
    EXPECT_LE(pump.process_calls(), 12U);
    EXPECT_EQ(sent.size(), 6U);
}

// What a device that takes time stamps receives: the same due times as above, whenever the loop wakes.
class StampedPlaybackTest : public PlaybackSchedulerTest {
protected:
    // A second scheduler on the stamping device, sharing the fixture's clock, pump, slots,
    // parameters and WAV fake.
    MidiOutStamped stamped{clock};
    PlaybackScheduler ahead{
        clock, pump, slots, parameters, [this] { return &stamped; }, wav, [this] { ++repaints; }};

    // Like play, except that answered is left as it is.
    void play_ahead(int first, bool replay = false) {
        ahead.state.current_slot = first;
        ahead.state.tone_started = false;
        ahead.state.playing = true;
        ahead.state.replay = replay;
        ahead.mskello(clock.time_ms());
    }

    // The same due times a port gets in StopsAfterTheArticulatedShareAndStepsAfterTheFullDuration.
    const std::vector<Sent> k_expected{
        {0, note_on(54, 115)}, {551, k_stop},           {1001, note_on(60, 127)},
        {1552, k_stop},        {2002, note_on(60, 60)}, {2002 + 276, k_stop},
    };
};

TEST_F(StampedPlaybackTest, MessagesCarryTheirDueTimesAndAreSentAheadOfThem) {
    write(1, {{54, 1000}, {1, 1000}, {2, 500}});
    play_ahead(1);
    // The stamps match the port's send times exactly; only the hand-over moves ahead.
    EXPECT_EQ(stamped.due(), k_expected);
    for (const auto& s : stamped.log) {
        if (s.due_ms > 0) { // the first tone is due at once
            EXPECT_EQ(s.due_ms - s.sent_ms, PlaybackScheduler::k_send_ahead_ms) << s.due_ms;
        }
    }
    EXPECT_EQ(ahead.now(), 2002U + 501U) << "the pattern ends at the last note's own length";
    EXPECT_FALSE(ahead.state.playing);
}

struct RatioChange {
    std::uint32_t at_ms;          // into the first 1000 ms tone
    double articulation;          // from 0.55
    std::uint32_t stop_ms;        // where the first tone's stop then sounds
    std::uint32_t second_stop_ms; // the next tone's, at the new ratio
};

class RatioChangeWhileSounding : public StampedPlaybackTest,
                                 public ::testing::WithParamInterface<RatioChange> {};

// The stop is sent 100 ms ahead: at 480 ms the stop for 551 is already on its way, yet the tone stops
// where the new ratio says, as when the change comes before it was sent (300 ms).
TEST_P(RatioChangeWhileSounding, MovesTheSoundingTonesStopEvenWhenItWasSentAhead) {
    // Before 451 the first stop has not been handed over yet and simply goes at the new time. From
    // 451 to 550 it is already on its way and must be withdrawn and sent again. From 551 on it has
    // sounded, so only the next tone takes the new ratio: 1001 + 801 = 1802 or 1001 + 501 = 1502.
    const RatioChange& change = GetParam();
    write(1, {{54, 1000}, {56, 1000}});
    pump.post_input(change.at_ms, [this, &change] { parameters.articulation = change.articulation; });
    play_ahead(1);
    EXPECT_EQ(stamped.due(), (std::vector<Sent>{{0, note_on(54, 115)},
                                                {change.stop_ms, k_stop},
                                                {1001, note_on(56, 115)},
                                                {change.second_stop_ms, k_stop}}));
}

INSTANTIATE_TEST_SUITE_P(
    ReviewersCase, RatioChangeWhileSounding,
    ::testing::Values(RatioChange{300, 0.80, 801, 1802},  // before the stop was sent
                      RatioChange{480, 0.80, 801, 1802},  // after it was sent for 551
                      RatioChange{550, 0.80, 801, 1802},  // the last moment before 551
                      RatioChange{560, 0.80, 551, 1802},  // after it sounded: the tone is over
                      RatioChange{600, 0.50, 551, 1502},  // shorter, after it sounded
                      RatioChange{480, 0.50, 501, 1502}), // shorter, sent for 551 and not yet due
    [](const auto& info) {
        // lround turns the ratio into a whole percent for the name, e.g. 480ms_to_80.
        return std::to_string(info.param.at_ms) + "ms_to_" +
               std::to_string(static_cast<int>(std::lround(info.param.articulation * 100)));
    });

TEST_F(StampedPlaybackTest, InWavModeTheVoicesStopMovesToo) {
    parameters.midi_mode = false;
    parameters.MaaritaKorkeudet();
    write(1, {{34600, 1000}});
    pump.post_input(480, [this] { parameters.articulation = 0.8; });
    play_ahead(1);
    // The WAV stop is taken back with tone_stop_withdraw and sent again, so only stop@801 remains
    // in timed.
    EXPECT_EQ(wav.timed, (std::vector<std::string>{"level 34600@0", "stop@801"}));
}

TEST_F(StampedPlaybackTest, LateWakeUpsChangeNoStamp) {
    write(1, {{54, 1000}, {1, 1000}, {2, 500}});
    struct Case {
        std::uint32_t wake_delay_ms;
        bool each_sent_before_due;
    };
    // Within the send-ahead time the loop still sends before each message is due; beyond it the
    // messages are late to the device but still carry their due times.
    for (const Case c : {Case{0, true}, Case{99, true}, Case{130, false}}) {
        stamped.log.clear();
        clock.set(0);
        // Each wake-up comes this many milliseconds late: 99 stays inside the 100 ms send-ahead,
        // 130 does not.
        pump.set_wake_delay(c.wake_delay_ms);
        play_ahead(1);
        EXPECT_EQ(stamped.due(), k_expected) << c.wake_delay_ms;
        // The difference is taken as signed, so a hand-over after the due time gives a negative
        // number instead of wrapping to a huge unsigned one.
        const bool all_before = std::all_of(stamped.log.begin(), stamped.log.end(), [](const auto& s) {
            return static_cast<std::int32_t>(s.due_ms - s.sent_ms) >= 0;
        });
        EXPECT_EQ(all_before, c.each_sent_before_due) << c.wake_delay_ms;
    }
}

TEST_F(StampedPlaybackTest, ToneStartTimeIsTheDueTimeNotTheWakeUp) {
    write(1, {{54, 1000}, {56, 1000}});
    std::uint32_t second_start = 0;
    pump.post_input(1500, [&] { second_start = ahead.state.tone_start_time; });
    play_ahead(1);
    // The second tone was handed over at 901, but tone_start_time holds its due time.
    EXPECT_EQ(second_start, 1001U);
}

TEST_F(StampedPlaybackTest, AReplayLightsEachRectangleWhenItsToneIsDueNotAtTheEarlyWakeUp) {
    write(21, {{50, 500}, {52, 500}});
    slots[22].colour = parameters.note_colour;
    std::vector<std::pair<std::uint32_t, bool>> seen;
    for (std::uint32_t at : {460U, 500U, 501U, 502U}) {
        pump.post_input(at,
                        [&, at] { seen.emplace_back(at, slots[22].colour == parameters.highlight_colour); });
    }
    play_ahead(21, true);
    // The second tone is due at 501; it is sent at 401 but lights up only then.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{
                        {460, false}, {500, false}, {501, true}, {502, true}}));
    // Two rectangles and two repaints: lighting waits for the due time and adds no early repaint.
    EXPECT_EQ(repaints, 2);
}

TEST_F(StampedPlaybackTest, EndingAPlaybackStopsAfterATheToneAlreadySentAhead) {
    write(1, {{54, 1000}, {56, 1000}});
    // The window closes after the second tone was sent (at 901) but before it is due (1001).
    pump.post_input(960, [this] { ahead.end_playback(); });
    play_ahead(1);
    // At least the tones handed over before the end, then the stop.
    ASSERT_GE(stamped.log.size(), 2U);
    const auto& last = stamped.log.back();
    EXPECT_EQ(last.message, k_stop);
    EXPECT_EQ(last.due_ms, 1001U) << "stamped with the tone it must stop, so it applies after it";
    EXPECT_FALSE(ahead.state.playing);
}

TEST_F(StampedPlaybackTest, ALoopHeldFarPastItsDueTimeCarriesOnFromThePresent) {
    write(1, {{54, 1000}, {56, 1000}, {58, 1000}});
    pump.post_input(100, [this] { clock.advance(1500); }); // a message box held the loop until 1600
    play_ahead(1);
    // The stop due at 551 goes out late, stamped 1600. The second tone starts at 1600, not at its
    // lapsed 1001, and later times count from there: 1600 + 551 = 2151, 1600 + 1001 = 2601, 2601 +
    // 551 = 3152.
    const std::vector<Sent> expected{{0, note_on(54, 115)},    {1600, k_stop},
                                     {1600, note_on(56, 115)}, {2151, k_stop},
                                     {2601, note_on(58, 115)}, {3152, k_stop}};
    EXPECT_EQ(stamped.due(), expected);
}

TEST_F(StampedPlaybackTest, WavModeStampsTheVoicesActions) {
    parameters.midi_mode = false;
    parameters.MaaritaKorkeudet();
    write(1, {{34600, 500}, {0, 500}});
    play_ahead(1);
    EXPECT_TRUE(stamped.log.empty());
    // The rest sounds at 501 and its stop at 501 + 276 = 777 (0.55 x 500 = 275, strictly more).
    EXPECT_EQ(wav.timed, (std::vector<std::string>{"level 34600@0", "stop@276", "rest@501", "stop@777"}));
}

// A replay on an output heard `offset_ms` after each due time: when each rectangle lit, by the clock.
class HeardOffsetTest : public PlaybackSchedulerTest,
                        public ::testing::WithParamInterface<std::tuple<double, bool>> {
protected:
    MidiOutStamped stamped{clock};
    double offset_ms = 0.0;
    std::map<int, std::uint32_t> lit_at;
    int lights = 0;
    PlaybackScheduler heard{clock,
                            pump,
                            slots,
                            parameters,
                            [this]() -> MidiOut* {
                                // The device is chosen by the test parameter, so each offset runs
                                // once on a port and once on the stamping device.
                                if (std::get<1>(GetParam())) {
                                    return &stamped;
                                }
                                return &midi_out;
                            },
                            wav,
                            [this] { note_lights(); }};

    // Called on every repaint. It stores the clock at the first repaint that finds each slot
    // highlighted, and counts those first lights.
    void note_lights() {
        for (int slot = 21; slot <= 24; ++slot) {
            if (slots[slot].colour == parameters.highlight_colour && !lit_at.contains(slot)) {
                lit_at[slot] = clock.time_ms();
                ++lights;
            }
        }
    }

    // Resets the colours and the record first, so each call is a fresh replay from slot 21 at
    // `start`.
    void replay(std::uint32_t start) {
        for (int slot = 21; slot <= 24; ++slot) {
            slots[slot].colour = parameters.note_colour;
        }
        lit_at.clear();
        clock.set(start);
        heard.state.current_slot = 21;
        heard.state.tone_started = false;
        heard.state.playing = true;
        heard.state.answered = true;
        heard.state.replay = true;
        heard.mskello(start);
    }
};

TEST_P(HeardOffsetTest, EachRectangleLightsWhenItsToneIsHeardOnceAndInOrder) {
    offset_ms = std::get<0>(GetParam());
    heard.set_heard_offset([this] { return offset_ms; });
    // Three eighths at 900 ms tempo, shorter than the largest offset: several lights wait at once.
    write(21, {{50, 450}, {0, 450}, {52, 450}});
    // 0.55 x 450 = 247.5, so each stop comes 248 ms after its tone.
    replay(1000);
    // The offsets in the table are whole milliseconds, so the cast loses nothing.
    const auto offset = static_cast<std::uint32_t>(offset_ms);
    // Due at 1000, 1451 and 1902 (each step in the first millisecond after 450); the end at 2353.
    EXPECT_EQ(lit_at,
              (std::map<int, std::uint32_t>{{21, 1000 + offset}, {22, 1451 + offset}, {23, 1902 + offset}}));
    EXPECT_EQ(lights, 3) << "no rectangle lit twice";
    EXPECT_FALSE(lit_at.contains(24)) << "the terminator is not played";
    EXPECT_EQ(clock.time_ms(), 2353 + offset) << "the playback ends when its end is heard";
    EXPECT_FALSE(heard.state.playing);
    EXPECT_FALSE(heard.state.answered);
    // What is sent does not move with the offset: two tones and a rest, each stopped once.
    const std::vector<Sent> expected{{1000, note_on(50, 115)},        {1248, k_stop},
                                     {1451, midi::pack(0x80, 50, 0)}, {1699, k_stop},
                                     {1902, note_on(52, 115)},        {2150, k_stop}};
    // Compared on whichever device the case used.
    EXPECT_EQ(std::get<1>(GetParam()) ? stamped.due() : sent, expected);
}

// Four offsets on both devices make eight cases, named like offset281_stamped. 2281 is longer than
// the whole pattern, so all three lights are still waiting when the last tone has been sent.
INSTANTIATE_TEST_SUITE_P(Offsets, HeardOffsetTest,
                         ::testing::Combine(::testing::Values(0.0, 7.0, 281.0, 2281.0), ::testing::Bool()),
                         [](const auto& info) {
                             return "offset" + std::to_string(static_cast<int>(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_stamped" : "_port");
                         });

TEST_F(PlaybackSchedulerTest, AnOffsetLargerThanAStepOnAPortLosesNoStepStopOrLight) {
    // The slowest tempo with Bluetooth headphones measured at +500 ms on a port of the system.
    write(21, {{50, 1800}, {52, 900}, {54, 900}, {56, 1800}});
    std::vector<std::uint32_t> lit;
    PlaybackScheduler port{clock,
                           pump,
                           slots,
                           parameters,
                           [this] { return &midi_out; },
                           wav,
                           [&] {
                               lit.push_back(clock.time_ms()); }};
    // A fixed offset of 500 ms, taken when mskello starts.
    port.set_heard_offset([] { return 500.0; });
    port.state.current_slot = 21;
    port.state.playing = true;
    port.state.replay = true;
    port.mskello(0);
    // Each light comes 500 ms after its tone's due time (0, 1801, 2702, 3603), and the end comes
    // 500 ms after 5404. The eight messages are four tones, each started and stopped once.
    EXPECT_EQ(lit, (std::vector<std::uint32_t>{500, 1801 + 500, 2702 + 500, 3603 + 500}));
    ASSERT_EQ(sent.size(), 8U);
    EXPECT_EQ(sent[7], (Sent{3603 + 991, k_stop})); // 0.55 x 1800 = 990, strictly more
    EXPECT_EQ(clock.time_ms(), 5404U + 500U);
}

// The offset callback is read once per playback. The change at start + 250 does not move this
// pattern's lights or end, only those of the next pattern.
TEST_F(PlaybackSchedulerTest, TheHeardOffsetIsTakenAtTheStartOfAPlaybackOnly) {
    double offset_ms = 100.0;
    scheduler.set_heard_offset([&] { return offset_ms; });
    std::vector<std::uint32_t> lit;
    PlaybackScheduler& s = scheduler;
    write(21, {{50, 500}, {52, 500}});
    auto replay = [&](std::uint32_t start) {
        lit.clear();
        clock.set(start);
        for (int slot = 21; slot <= 22; ++slot) {
            slots[slot].colour = parameters.note_colour;
        }
        s.state.current_slot = 21;
        s.state.tone_started = false;
        s.state.playing = true;
        s.state.replay = true;
        pump.post_input(start + 250, [&] { offset_ms = 300.0; }); // the output changes during the pattern
        // Probes around the second tone's light, due at start + 501: it lights at +601 with 100 ms
        // or at +801 with 300 ms. Only the first probe that sees the highlight is kept.
        for (const std::uint32_t at : {start + 600, start + 601, start + 800, start + 801}) {
            pump.post_input(at, [&, at] {
                if (slots[22].colour == parameters.highlight_colour && lit.empty()) {
                    lit.push_back(at);
                }
            });
        }
        s.mskello(start);
    };
    replay(0);
    EXPECT_EQ(lit, (std::vector<std::uint32_t>{601})) << "the second tone, due at 501, with the old 100 ms";
    // The end, at 1002, is also pushed back by the old 100 ms.
    EXPECT_EQ(clock.time_ms(), 1002U + 100U);
    replay(10'000);
    EXPECT_EQ(lit, (std::vector<std::uint32_t>{10'801})) << "the next pattern is heard 300 ms late";
    EXPECT_EQ(s.heard_offset_ms(), 300.0);
}

// The end at 1001 is heard 281 ms later, so playing stays true through 1281 and is cleared at
// 1282.
TEST_F(PlaybackSchedulerTest, InputIsTakenAsAfterThePatternOnlyOnceItsEndIsHeard) {
    scheduler.set_heard_offset([] { return 281.0; });
    write(1, {{50, 1000}});
    std::vector<std::pair<std::uint32_t, bool>> seen;
    for (const std::uint32_t at : {1001U, 1281U, 1282U}) {
        pump.post_input(at, [&, at] { seen.emplace_back(at, scheduler.state.playing); });
    }
    play(1);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{1001, true}, {1281, true}, {1282, false}}));
    EXPECT_EQ(sent.size(), 2U) << "nothing more is sent while the end is on its way";
}

} // namespace
} // namespace klangor
