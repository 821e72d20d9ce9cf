#include "core/playback_scheduler.h"

#include "platform/midi_messages.h"

#include <algorithm>
#include <cmath>

namespace klangor {
namespace {

// The first whole millisecond count that is strictly more than `ms` (the steps compare strictly).
std::uint32_t first_ms_after(double ms) {
    return static_cast<std::uint32_t>(std::floor(std::max(ms, -1.0)) + 1.0);
}

// Milliseconds from `earlier` to `later` on the wrapping clock; negative while a tone sent ahead of its
// time has not started yet.
double ms_between(std::uint32_t earlier, std::uint32_t later) {
    return static_cast<std::int32_t>(later - earlier);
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
    last_sent_due_ = deadline_reached(step_time_, last_sent_due_) ? step_time_ : last_sent_due_;
}

void PlaybackScheduler::start_tone() {
    const Tomapaneli& slot = slots_[state.current_slot];
    std::uint8_t status = midi::k_note_on;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    const bool wav = !parameters_.midi_mode;
    if (slot.pitch > 2) {
        if (wav) {
            wav_tones_.tone_start_level(slot.pitch, step_time_);
        }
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
    if (status == midi::k_note_on) {
        last_key_ = key;
    }
    state.tone_started = true;
    state.sounding = true;
    state.tone_start_time = step_time_;
    if (state.replay) {
        highlight_ = Highlight{state.current_slot, step_time_};
        show_highlight_if_due(false);
    }
}

void PlaybackScheduler::show_highlight_if_due(bool now_regardless) {
    if (!highlight_ || (!now_regardless && !deadline_reached(clock_.time_ms(), highlight_->due_ms))) {
        return;
    }
    slots_[highlight_->slot].colour = parameters_.highlight_colour;
    highlight_.reset();
    if (screen_changed_) {
        screen_changed_();
    }
}

void PlaybackScheduler::stop_tone() {
    if (parameters_.midi_mode) {
        send(midi::k_all_notes_off);
    } else {
        wav_tones_.tone_stop(step_time_);
        note_sent();
    }
    state.sounding = false;
}

bool PlaybackScheduler::stop_tone_if_due() {
    const double since_start = ms_between(state.tone_start_time, step_time_);
    if (state.sounding && since_start > parameters_.articulation * slots_[state.current_slot].duration) {
        stop_tone();
        return true;
    }
    return false;
}

void PlaybackScheduler::step_if_due() {
    const double since_start = ms_between(state.tone_start_time, step_time_);
    if (since_start > slots_[state.current_slot].duration) {
        if (slots_.continues_after(state.current_slot)) {
            ++state.current_slot;
            state.tone_started = false;
            next_tone_due_ = step_time_; // the next tone starts in the step's millisecond
        } else {
            state.playing = false;
            state.answered = false;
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
    show_highlight_if_due(true);
    state.playing = false;
    state.answered = false;
}

void PlaybackScheduler::soita_tehtava() {
    if (!state.tone_started) {
        start_tone();
    }
    stop_tone_if_due();
    step_if_due();
}

std::uint32_t PlaybackScheduler::next_due_time(std::uint32_t start) const {
    const std::uint32_t limit = start + k_time_limit_ms + 1;
    if (!state.tone_started) {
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
        const std::uint32_t stop =
            state.tone_start_time + first_ms_after(parameters_.articulation * duration);
        due = deadline_reached(stop, due) ? due : stop;
    }
    return due;
}

std::uint32_t PlaybackScheduler::action_time(std::uint32_t due) const {
    const std::uint32_t now = clock_.time_ms();
    const auto ahead_ms = static_cast<std::int32_t>(due - now); // wrap-aware; negative: overdue
    const auto send_ahead_ms = static_cast<std::int32_t>(sends_ahead() ? k_send_ahead_ms : 0);
    if (ahead_ms > send_ahead_ms || ahead_ms < -static_cast<std::int32_t>(k_catch_up_limit_ms)) {
        return now;
    }
    return due;
}

std::uint32_t PlaybackScheduler::wake_time(std::uint32_t start) const {
    const std::uint32_t wake = next_due_time(start) - (sends_ahead() ? k_send_ahead_ms : 0);
    if (highlight_ && deadline_reached(wake, highlight_->due_ms)) {
        return highlight_->due_ms;
    }
    return wake;
}

void PlaybackScheduler::mskello(std::uint32_t start) {
    next_tone_due_ = start;
    last_sent_due_ = start;
    highlight_.reset();
    for (;;) {
        step_time_ = action_time(next_due_time(start));
        state.elapsed_ms = step_time_ - start;
        step_();
        show_highlight_if_due(false);
        pump_.process_pending();
        if (!state.playing || state.elapsed_ms > k_time_limit_ms) {
            break;
        }
        pump_.wait_for_input(wake_time(start), sends_ahead() ? WaitPrecision::sleep : WaitPrecision::exact);
    }
    if (state.playing) {
        // The limit ended a loop that something held up: end it as at the terminator.
        end_playback();
    }
    show_highlight_if_due(true);
}

} // namespace klangor
