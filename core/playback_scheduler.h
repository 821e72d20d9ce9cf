#pragma once

#include "core/exercise_parameters.h"
#include "core/note_slots.h"
#include "core/wav_tones.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/midi_out.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace klangor {

// The state of a playback, shared with the exercise flow whose flags it carries.
struct PlaybackState {
    bool playing = false;              // the loop runs while this is true
    int current_slot = 1;              // slot of the current note
    bool tone_started = false;         // false: start the current note's tone at the next step
    bool sounding = false;             // a started tone has not been stopped yet
    std::uint32_t tone_start_time = 0; // clock ms when the current tone started
    bool replay = false;               // rectangles take the highlight colour as their tones start
    std::uint32_t elapsed_ms = 0;      // ms since the loop began
    bool answered = true;              // the flow's answer flag; cleared when a pattern ends
};

// Plays the pattern from `state.current_slot` in time: starts each tone, stops it after the
// articulated share of its duration, moves on after the full duration, ends at the terminator.
// Every action happens at its due time: the first millisecond in which its strict comparison holds.
// Between steps the loop sleeps in the event pump until shortly before the next due time or until a
// message arrives. A device that places messages at their time stamp (the embedded synthesizer, the
// WAV voice) gets them k_send_ahead_ms early, stamped with their due time, so a late wake-up on a busy
// machine changes nothing that is heard; any other device gets them at the due time. What the screen
// shows of a tone (a replay's lit rectangle, the end of the playback) changes when the tone is heard:
// its due time plus the heard offset the playback started with. GUI thread only.
class PlaybackScheduler {
public:
    using MidiOutSource = std::function<MidiOut*()>;

    // `midi_out` is asked afresh at every step (the device may change during a melody; null = silent).
    // `screen_changed` is told when a rectangle's colour changed, so the view can repaint.
    PlaybackScheduler(const Clock& clock, EventPump& pump, NoteSlots& slots,
                      const ExerciseParameters& parameters, MidiOutSource midi_out, WavTones& wav_tones,
                      std::function<void()> screen_changed = {});

    PlaybackState state;

    // Limit of one playback loop, ms.
    static constexpr std::uint32_t k_time_limit_ms = 20000;
    // How long before its due time a stamped action is sent, ms: longer than the wake-up delays measured
    // on a busy shared machine (bench_playback_timing: up to 77 ms), short enough that a setting changed
    // meanwhile still reaches the next action.
    static constexpr std::uint32_t k_send_ahead_ms = 100;
    // A loop held up longer than this past a due time (a message box from a menu) carries on from the
    // present instead of sending what it missed, ms.
    static constexpr std::uint32_t k_catch_up_limit_ms = 100;

    // The playback loop: `start` is the clock reading taken just before the call. Returns when the
    // pattern's end has been heard or the limit has passed; after the limit the playback is ended as at
    // its terminator so the program stays usable.
    void mskello(std::uint32_t start);

    // Ends a running playback at once, as the program's end needs it: a sounding tone is stopped and
    // `playing` and `answered` are cleared, so the loop returns after its current turn.
    void end_playback();

    // One scheduling step: tone start, tone stop, step to the next slot.
    void soita_tehtava();

    // Trainer 2 uses a variant of the step; it replaces the step the loop runs. A variant that acts at
    // times of its own says so through `next_due`: given the time the plain step would act next, it
    // returns the time the variant acts next, so a sleeping loop wakes for it and no earlier.
    // `heard_end` replaces what the end of the playback does once it is heard (empty: clear `playing`
    // and `answered`); it must clear `playing`.
    using NextDue = std::function<std::uint32_t(std::uint32_t plain_due)>;
    void set_step(std::function<void()> step, NextDue next_due = {}, std::function<void()> heard_end = {});

    // Asked once at the start of every playback: ms from a due time to the moment the output in use
    // is heard. Empty: 0, what is sent is heard at once.
    void set_heard_offset(std::function<double()> offset_for_playback) {
        heard_offset_source_ = std::move(offset_for_playback);
    }
    // The heard offset of the running (or last) playback, ms.
    double heard_offset_ms() const { return heard_offset_ms_; }
    // The clock time (ms) at which something due at `due_ms` is heard in this playback. A negative
    // offset (a compensation that overshoots) counts as 0: the screen cannot change before the step.
    std::uint32_t heard_at(std::uint32_t due_ms) const;

    // The pattern's sound is complete at now(): the playback ends when that is heard. The loop sends
    // nothing more meanwhile, but still lights what is due and handles input. A second call does nothing.
    void finish_when_heard();

    // The first whole clock millisecond in which more than `ms` have passed since `start`: when a
    // strict comparison of the steps first holds.
    static std::uint32_t strictly_after(std::uint32_t start, double ms);

    // The clock time at which the next step has something to do (ms), given the loop's start.
    std::uint32_t next_due_time(std::uint32_t start) const;
    // The clock time (ms) at which the running step acts: the due time of what it does, which the loop
    // may reach a little early (sending ahead) or late (a busy machine). A variant step reads it.
    std::uint32_t now() const { return step_time_; }
    // True when the device in use places what it is sent at its time stamp.
    bool sends_ahead() const;

    // The parts of a step, for a variant step that runs them in its own order.
    void start_tone();
    bool stop_tone_if_due();
    void step_if_due();
    void stop_tone();
    // Sends a MIDI message to the device in use, stamped with now(); in WAV mode too.
    void send_midi(std::uint32_t message) { send(message); }

    const Clock& clock() const { return clock_; }
    NoteSlots& note_slots() { return slots_; }

private:
    struct Highlight {
        int slot;
        std::uint32_t heard_ms; // clock time at which the rectangle's tone is heard
    };

    // A stop sent ahead of its time, which a change of the tone/pause ratio may still move.
    struct StopSentAhead {
        std::uint32_t due_ms;
        bool wav; // sent to the WAV voice, else to the MIDI device
    };

    // Takes back a stop sent ahead whose time the ratio has moved since, while it has not acted yet, so
    // the step stops the tone at its new time.
    void take_back_moved_stop();
    // The clock time (ms) at which the current tone's stop is due.
    std::uint32_t stop_due_time() const;
    // When the plain step acts next on a started tone: its stop, or the move to the next slot.
    std::uint32_t plain_due_time() const;
    void send(std::uint32_t message);
    void note_sent();
    // The time at which a turn of the loop acts, given the next due time.
    std::uint32_t action_time(std::uint32_t due) const;
    // The time the loop sleeps until: shortly before the next sound action, or the next change of the
    // screen; `exact` tells whether that time must be kept to the millisecond.
    std::uint32_t wake_time(std::uint32_t start, bool& exact) const;
    // Colours the rectangles whose tones have been heard by now on the clock (or all, at once).
    void show_highlights_if_due(bool now_regardless);
    // Ends the playback once its heard end has come on the clock.
    void finish_if_heard();
    // What the end of a playback does unless a variant says otherwise.
    void end_flags();

    const Clock& clock_;
    EventPump& pump_;
    NoteSlots& slots_;
    const ExerciseParameters& parameters_;
    MidiOutSource midi_out_;
    WavTones& wav_tones_;
    std::function<void()> screen_changed_;
    std::function<void()> step_;
    NextDue variant_due_;
    std::uint8_t last_key_ = 60;      // key of the last note-on, used by the note-off of a rest
    std::uint32_t step_time_ = 0;     // see now()
    std::uint32_t next_tone_due_ = 0; // when the current slot's tone is due, once the step reached it
    std::uint32_t last_sent_due_ = 0; // latest due time sent so far: an ending stop must not precede it
    std::function<void()> heard_end_;
    std::function<double()> heard_offset_source_;
    double heard_offset_ms_ = 0.0;        // taken at the start of the playback
    std::uint32_t heard_delay_ms_ = 0;    // the same in whole ms, never negative: what the screen waits
    std::deque<Highlight> highlights_;    // a replay's rectangles still to light, in the order heard
    std::optional<std::uint32_t> end_at_; // when the playback's heard end comes, once its sound is over
    std::optional<StopSentAhead> stop_sent_ahead_; // the current tone's stop, while it may still move
};

} // namespace klangor
