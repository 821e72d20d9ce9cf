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

} // namespace

PlaybackScheduler::PlaybackScheduler(const Clock& clock, EventPump& pump, NoteSlots& slots,
                                     const ExerciseParameters& parameters, MidiOutSource midi_out,
                                     WavTones& wav_tones, std::function<void()> screen_changed)
    : clock_(clock), pump_(pump), slots_(slots), parameters_(parameters), midi_out_(std::move(midi_out)),
      wav_tones_(wav_tones), screen_changed_(std::move(screen_changed)), step_([this] { soita_tehtava(); }) {}

void PlaybackScheduler::send(std::uint32_t message) {
    if (MidiOut* out = midi_out_ ? midi_out_() : nullptr) {
        out->short_message(message);
    }
}

void PlaybackScheduler::start_tone() {
    const Tomapaneli& slot = slots_[state.current_slot];
    std::uint8_t status = midi::k_note_on;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    const bool wav = !parameters_.midi_mode;
    if (slot.pitch > 2) {
        if (wav) {
            wav_tones_.tone_start_level(slot.pitch, clock_.time_ms());
        }
        key = static_cast<std::uint8_t>(slot.pitch & 0xFF);
        velocity = midi::k_level_velocity;
    } else if (slot.pitch == 1) {
        if (wav) {
            wav_tones_.tone_start_loud(clock_.time_ms());
        }
        key = midi::k_accent_key;
        velocity = midi::k_loud_velocity;
    } else if (slot.pitch == 2) {
        if (wav) {
            wav_tones_.tone_start_soft(clock_.time_ms());
        }
        key = midi::k_accent_key;
        velocity = midi::k_soft_velocity;
    } else if (slot.pitch == 0) {
        if (wav) {
            wav_tones_.tone_rest(clock_.time_ms());
        }
        // The rest's silence comes from the all-notes-off before it; its note-off names the last key.
        status = midi::k_note_off;
        key = last_key_;
        velocity = 0;
    }
    if (!wav) {
        send(midi::pack(status, key, velocity));
    }
    if (status == midi::k_note_on) {
        last_key_ = key;
    }
    state.tone_started = true;
    state.sounding = true;
    state.tone_start_time = clock_.time_ms();
    if (state.replay) {
        slots_[state.current_slot].colour = parameters_.highlight_colour;
        if (screen_changed_) {
            screen_changed_();
        }
    }
}

void PlaybackScheduler::stop_tone() {
    if (parameters_.midi_mode) {
        send(midi::k_all_notes_off);
    } else {
        wav_tones_.tone_stop(clock_.time_ms());
    }
    state.sounding = false;
}

bool PlaybackScheduler::stop_tone_if_due() {
    const double since_start = clock_.time_ms() - state.tone_start_time;
    if (state.sounding && since_start > parameters_.articulation * slots_[state.current_slot].duration) {
        stop_tone();
        return true;
    }
    return false;
}

void PlaybackScheduler::step_if_due() {
    const double since_start = clock_.time_ms() - state.tone_start_time;
    if (since_start > slots_[state.current_slot].duration) {
        if (slots_.continues_after(state.current_slot)) {
            ++state.current_slot;
            state.tone_started = false;
        } else {
            state.playing = false;
            state.answered = false;
        }
    }
}

void PlaybackScheduler::end_playback() {
    if (state.sounding) {
        stop_tone();
    }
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
        return clock_.time_ms();
    }
    const double duration = slots_[state.current_slot].duration;
    std::uint32_t due = state.tone_start_time + first_ms_after(duration);
    if (state.sounding) {
        const std::uint32_t stop =
            state.tone_start_time + first_ms_after(parameters_.articulation * duration);
        due = deadline_reached(stop, due) ? due : stop;
    }
    return deadline_reached(due, limit) ? limit : due;
}

void PlaybackScheduler::mskello(std::uint32_t start) {
    for (;;) {
        state.elapsed_ms = clock_.time_ms() - start;
        step_();
        pump_.process_pending();
        if (!state.playing || state.elapsed_ms > k_time_limit_ms) {
            break;
        }
        pump_.wait_for_input(next_due_time(start));
    }
    if (state.playing) {
        // The limit ended a loop that something held up: end it as at the terminator.
        end_playback();
    }
}

} // namespace klangor
