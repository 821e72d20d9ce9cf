/*
 * Plays a pattern from the note slots in real time, on a MIDI device or the WAV voice, and lights
 * each note when it is heard. mskello runs the loop: next_due_time gives the next action,
 * action_time picks its stamp step_time_, and step_ (by default soita_tehtava) starts, stops and
 * advances tones. Queued highlights and the end are applied at heard time, events are pumped, and
 * the thread waits until wake_time. The public state, step_time_ and last_sent_due_ are shared by
 * all steps. set_step lets a variant replace the step, the due time and the end.
 */
#include "core/playback_scheduler.h"

#include "platform/midi_messages.h"

#include <algorithm>
#include <cmath>

namespace klangor {
namespace {

// The first whole millisecond count that is strictly more than `ms` (the steps compare strictly).
std::uint32_t first_ms_after(double ms) {
    // Examples: 550.0 gives 551, 549.7 gives 550, and anything below -1 gives 0.
    return static_cast<std::uint32_t>(std::floor(std::max(ms, -1.0)) + 1.0);
}

} // namespace

std::uint32_t PlaybackScheduler::strictly_after(std::uint32_t start, double ms) {
    return start + first_ms_after(ms);
}

PlaybackScheduler::PlaybackScheduler(const Clock& clock, EventPump& pump, NoteSlots& slots,
                                     const ExerciseParameters& parameters, MidiOutSource midi_out,
                                     WavTones& wav_tones, std::function<void()> screen_changed)
    : clock_(clock), pump_(pump), slots_(slots), parameters_(parameters), midi_out_(std::move(midi_out)),
      wav_tones_(wav_tones), screen_changed_(std::move(screen_changed)), step_([this] { soita_tehtava(); }) {}

void PlaybackScheduler::set_step(std::function<void()> step, NextDue next_due,
                                 std::function<void()> heard_end) {
    step_ = std::move(step);
    variant_due_ = std::move(next_due);
    heard_end_ = std::move(heard_end);
}

std::uint32_t PlaybackScheduler::heard_at(std::uint32_t due_ms) const {
    return due_ms + heard_delay_ms_;
}

bool PlaybackScheduler::sends_ahead() const {
    if (!parameters_.midi_mode) {
        return true; // the WAV voice places every action at its time stamp
    }
    const MidiOut* out = midi_out_ ? midi_out_() : nullptr;
    return out == nullptr || out->takes_time_stamps(); // no device: nothing is heard either way
}

void PlaybackScheduler::send(std::uint32_t message) {
    if (MidiOut* out = midi_out_ ? midi_out_() : nullptr) {
        out->short_message_at(message, step_time_);
    }
    note_sent();
}

void PlaybackScheduler::note_sent() {
    // Keeps the later of the two times as judged by deadline_reached, so end_playback can stamp
    // its stop after every message sent ahead.
    last_sent_due_ = deadline_reached(step_time_, last_sent_due_) ? step_time_ : last_sent_due_;
}

void PlaybackScheduler::start_tone() {
    const Tomapaneli& slot = slots_[state.current_slot];
    std::uint8_t status = midi::k_note_on;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    const bool wav = !parameters_.midi_mode;
    // The branches test the literal values 0, 1 and 2, which match the default rest, loud and soft
    // codes; anything above 2 is a pitch level.
    if (slot.pitch > 2) {
        if (wav) {
            wav_tones_.tone_start_level(slot.pitch, step_time_);
        }
        // In WAV mode this key is never sent, but it still becomes last_key_.
        key = static_cast<std::uint8_t>(slot.pitch & 0xFF);
        velocity = midi::k_level_velocity;
    } else if (slot.pitch == 1) {
        if (wav) {
            wav_tones_.tone_start_loud(step_time_);
        }
        key = midi::k_accent_key;
        velocity = midi::k_loud_velocity;
    } else if (slot.pitch == 2) {
        if (wav) {
            wav_tones_.tone_start_soft(step_time_);
        }
        key = midi::k_accent_key;
        velocity = midi::k_soft_velocity;
    } else if (slot.pitch == 0) {
        if (wav) {
            wav_tones_.tone_rest(step_time_);
        }
        // The rest's silence comes from the all-notes-off before it; its note-off names the last key.
        status = midi::k_note_off;
        key = last_key_;
        velocity = 0;
    }
    if (wav) {
        note_sent();
    } else {
        send(midi::pack(status, key, velocity));
    }
    // Only note-ons update last_key_, so a run of rests keeps naming the last key that sounded.
    if (status == midi::k_note_on) {
        last_key_ = key;
    }
    state.tone_started = true;
    state.sounding = true;
    state.tone_start_time = step_time_;
    // A new tone replaces the old one, so any remembered early stop no longer needs tracking.
    stop_sent_ahead_.reset();
    if (state.replay) {
        // Several may wait at once when the output is heard later than a whole note lasts.
        highlights_.push_back(Highlight{state.current_slot, heard_at(step_time_)});
    }
}

void PlaybackScheduler::show_highlights_if_due(bool now_regardless) {
    bool lit = false;
    // Highlights are queued in start order, so they leave the front in heard-time order.
    // now_regardless empties the whole queue.
    while (!highlights_.empty() &&
           (now_regardless || deadline_reached(clock_.time_ms(), highlights_.front().heard_ms))) {
        slots_[highlights_.front().slot].colour = parameters_.highlight_colour;
        highlights_.pop_front();
        lit = true;
    }
    if (lit && screen_changed_) {
        screen_changed_();
    }
}

void PlaybackScheduler::finish_when_heard() {
    // The first heard end wins; later calls do not postpone it.
    if (!end_at_) {
        end_at_ = heard_at(step_time_);
    }
}

void PlaybackScheduler::finish_if_heard() {
    if (!end_at_ || !deadline_reached(clock_.time_ms(), *end_at_)) {
        return;
    }
    end_at_.reset();
    if (heard_end_) {
        heard_end_();
    } else {
        end_flags();
    }
}

void PlaybackScheduler::end_flags() {
    state.playing = false;
    state.answered = false;
}

void PlaybackScheduler::stop_tone() {
    if (parameters_.midi_mode) {
        send(midi::k_all_notes_off);
    } else {
        wav_tones_.tone_stop(step_time_);
        note_sent();
    }
    state.sounding = false;
    // A stop stamped ahead of the clock can still be withdrawn, so its time and voice are
    // remembered.
    if (!deadline_reached(clock_.time_ms(), step_time_)) {
        stop_sent_ahead_ = StopSentAhead{step_time_, !parameters_.midi_mode};
    }
}

std::uint32_t PlaybackScheduler::stop_due_time() const {
    return state.tone_start_time +
           first_ms_after(parameters_.articulation * slots_[state.current_slot].duration);
}

void PlaybackScheduler::take_back_moved_stop() {
    if (!stop_sent_ahead_ || state.sounding) {
        return;
    }
    const StopSentAhead sent = *stop_sent_ahead_;
    if (deadline_reached(clock_.time_ms(), sent.due_ms)) {
        stop_sent_ahead_.reset(); // it has acted: the tone is over
        return;
    }
    // tone_start_time is fixed, so a different due time means the articulation or the slot's
    // duration changed after the stop was sent.
    if (stop_due_time() == sent.due_ms) {
        return;
    }
    MidiOut* out = midi_out_ ? midi_out_() : nullptr;
    const bool taken_back = sent.wav ? wav_tones_.tone_stop_withdraw(sent.due_ms)
                                     : out != nullptr && out->withdraw_at(midi::k_all_notes_off, sent.due_ms);
    // The record is dropped whether or not the withdrawal worked. If it failed, the tone still
    // stops at the old time.
    stop_sent_ahead_.reset();
    if (taken_back) {
        state.sounding = true; // the check that follows sends the stop at its new time, or now
    }
}

bool PlaybackScheduler::stop_tone_if_due() {
    take_back_moved_stop();
    const double since_start = ms_between(state.tone_start_time, step_time_);
    // The test is strictly more: with a 1000 ms beat and articulation 0.55, the stop comes at 551
    // ms, matching first_ms_after.
    if (state.sounding && since_start > parameters_.articulation * slots_[state.current_slot].duration) {
        stop_tone();
        return true;
    }
    return false;
}

void PlaybackScheduler::step_if_due() {
    const double since_start = ms_between(state.tone_start_time, step_time_);
    // This test is also strict, so a 1000 ms note moves on at 1001 ms. After the last note,
    // finish_when_heard sets the heard end, and mskello stops calling the step.
    if (since_start > slots_[state.current_slot].duration) {
        if (slots_.continues_after(state.current_slot)) {
            ++state.current_slot;
            state.tone_started = false;
            next_tone_due_ = step_time_; // the next tone starts in the step's millisecond
        } else {
            finish_when_heard();
        }
    }
}

void PlaybackScheduler::end_playback() {
    // Sent after everything already on its way, so a tone sent ahead of its time cannot outlast the end.
    const std::uint32_t now = clock_.time_ms();
    step_time_ = deadline_reached(now, last_sent_due_) ? now : last_sent_due_;
    if (state.sounding) {
        stop_tone();
    }
    stop_sent_ahead_.reset();
    // Queued highlights are shown at once, and the pending end is dropped, so heard_end_ is not
    // called on this path.
    show_highlights_if_due(true);
    end_at_.reset();
    end_flags();
}

void PlaybackScheduler::soita_tehtava() {
    if (!state.tone_started) {
        start_tone();
    }
    stop_tone_if_due();
    step_if_due();
}

std::uint32_t PlaybackScheduler::next_due_time(std::uint32_t start) const {
    // Every due time is capped one millisecond past the heard time limit, so neither a long note
    // nor a variant can push the next action beyond it.
    const std::uint32_t limit = heard_at(start + k_time_limit_ms) + 1;
    if (!state.tone_started) {
        // Before a tone has started, its due time is the step that ended the previous note, or the
        // loop's start.
        return next_tone_due_;
    }
    std::uint32_t due = plain_due_time();
    if (variant_due_) {
        due = variant_due_(due);
    }
    return deadline_reached(due, limit) ? limit : due;
}

std::uint32_t PlaybackScheduler::plain_due_time() const {
    const double duration = slots_[state.current_slot].duration;
    std::uint32_t due = state.tone_start_time + first_ms_after(duration);
    if (state.sounding) {
        const std::uint32_t stop = stop_due_time();
        // While the tone sounds, the earlier of stop and step is due: a 1000 ms note started at 0
        // with articulation 0.55 is due at 551, then at 1001.
        due = deadline_reached(stop, due) ? due : stop;
    }
    return due;
}

std::uint32_t PlaybackScheduler::action_time(std::uint32_t due) const {
    const std::uint32_t now = clock_.time_ms();
    const auto ahead_ms = static_cast<std::int32_t>(due - now); // wrap-aware; negative: overdue
    const auto send_ahead_ms = static_cast<std::int32_t>(sends_ahead() ? k_send_ahead_ms : 0);
    // If the due time is further ahead than the send-ahead window, or overdue by more than the
    // catch-up limit, the action is stamped now. In between, it is stamped with its due time.
    // Without time stamps the window is 0, so wake_time wakes exactly at the due time instead.
    if (ahead_ms > send_ahead_ms || ahead_ms < -static_cast<std::int32_t>(k_catch_up_limit_ms)) {
        return now;
    }
    return due;
}

std::uint32_t PlaybackScheduler::wake_time(std::uint32_t start, bool& exact) const {
    // While the end only waits to be heard, the default wake is just past the limit. Otherwise it
    // is the next due time minus the send-ahead window.
    std::uint32_t wake = heard_at(start + k_time_limit_ms) + 1;
    exact = false;
    if (!end_at_) {
        wake = next_due_time(start) - (sends_ahead() ? k_send_ahead_ms : 0);
        exact = !sends_ahead();
    }
    // A change of the screen is kept to the millisecond: it has to come with its sound.
    const auto wake_for_screen = [&wake, &exact](std::uint32_t screen_change) {
        if (deadline_reached(wake, screen_change)) {
            wake = screen_change;
            exact = true;
        }
    };
    if (!highlights_.empty()) {
        wake_for_screen(highlights_.front().heard_ms);
    }
    if (end_at_) {
        wake_for_screen(*end_at_);
    }
    return wake;
}

void PlaybackScheduler::mskello(std::uint32_t start) {
    next_tone_due_ = start;
    last_sent_due_ = start;
    stop_sent_ahead_.reset();
    highlights_.clear();
    end_at_.reset();
    // A negative heard offset gives a delay of 0, while heard_offset_ms_ keeps the value as read.
    heard_offset_ms_ = heard_offset_source_ ? heard_offset_source_() : 0.0;
    heard_delay_ms_ = static_cast<std::uint32_t>(std::lround(std::max(heard_offset_ms_, 0.0)));
    // state.playing must already be true: the body runs once before the check, and the loop ends
    // through end_flags, a variant's end or the limit.
    for (;;) {
        if (end_at_) {
            // The sound is over; the loop only waits for it to be heard.
            state.elapsed_ms = clock_.time_ms() - start;
        } else {
            step_time_ = action_time(next_due_time(start));
            state.elapsed_ms = step_time_ - start;
            step_();
        }
        show_highlights_if_due(false);
        finish_if_heard();
        pump_.process_pending();
        // The limit counts in heard time, so a late output does not cut off an undisturbed pattern.
        if (!state.playing || state.elapsed_ms > k_time_limit_ms + heard_delay_ms_) {
            break;
        }
        bool exact = false;
        const std::uint32_t wake = wake_time(start, exact);
        pump_.wait_for_input(wake, exact ? WaitPrecision::exact : WaitPrecision::sleep);
    }
    if (state.playing) {
        // The limit ended a loop that something held up: end it as at the terminator.
        end_playback();
    }
    // Highlights still queued when the loop ends are shown before returning.
    show_highlights_if_due(true);
}

} // namespace klangor
