#include "trainer2/exercise_flow.h"

#include "core/trainer2_catalogue.h"
#include "platform/midi_messages.h"
#include "record/session_recorder.h"

#include <algorithm>
#include <limits>

namespace klangor::trainer2 {

ExerciseFlow::ExerciseFlow(Parts parts, std::function<void()> view_changed)
    : ExerciseFlowBase(parts, std::move(view_changed)) {
    parts_.scheduler.set_step([this] { soita_tehtava(); },
                              [this](std::uint32_t plain_due) { return next_due(plain_due); },
                              [this] { end_step(); });
}

void ExerciseFlow::key_down(int key, std::uint32_t press_time, bool auto_repeat) {
    if (auto_repeat || abandoned_) {
        return;
    }
    if (button3_enabled) {
        Button3KeyDown(key, press_time);
        return;
    }
    // A press made before the last run ended but handled after it belongs to that run, not to a new one.
    if (last_run_end_ && !deadline_reached(press_time, *last_run_end_)) {
        return;
    }
    FormKeyDown(key);
}

void ExerciseFlow::FormKeyDown(int key) {
    if (key == keys::right || key == keys::enter || key == keys::space) {
        BitBtn2Click();
    }
}

void ExerciseFlow::BitBtn2Click() {
    // A request refused because a run is still being scored leaves the arrow as the run leaves it.
    if (running_ || abandoned_) {
        return;
    }
    bitbtn2_enabled = false;
    BitBtn1Click();
}

void ExerciseFlow::arvo_tehtava() {
    if (!state_.replay) {
        current_task = draw_unit(k_task_count);
    }
    NoteSlots& note_slots = parts_.screen.note_slots;
    if (current_task <= k_last_task_a) {
        write_task_a(current_task, note_slots, parts_.parameters, parts_.grid);
    } else {
        write_task_b(current_task, note_slots, parts_.parameters, parts_.grid);
    }
}

void ExerciseFlow::show_preview() {
    parts_.screen.palauta_ruutu(parts_.parameters);
    current_task = 0;
    write_task_a(current_task, parts_.screen.note_slots, parts_.parameters, parts_.grid);
    parts_.screen.piirra_tehtava(first_slot_of(current_task), parts_.parameters);
}

void ExerciseFlow::BitBtn1Click() {
    if (abandoned_ || running_ || state_.playing) {
        return;
    }
    running_ = true;
    bitbtn2_enabled = false;
    hit = false;
    panel8_ready = false;
    parts_.screen.window_colour = parts_.parameters.background_colour;
    changed();
    // Paints; input stays queued for the playback loop, which judges it by when it was pressed.
    parts_.pump.process_pending_without_input();
    state_.playing = true;
    if (!state_.replay) {
        parts_.screen.palauta_ruutu(parts_.parameters);
        arvo_tehtava();
        parts_.screen.piirra_tehtava(first_slot_of(current_task), parts_.parameters);
    }
    state_.current_slot = 1;
    state_.tone_started = false;
    changed();
    parts_.pump.process_pending_without_input();
    space_pressed = false;
    response_window = false;
    window_ = {};
    run_end_.reset();
    press_.reset();
    wait_ms(k_lead_in_ms);
    if (abandoned_) {
        return;
    }
    button3_enabled = true;
    changed();
    parts_.scheduler.mskello(parts_.clock.time_ms());
    if (abandoned_) {
        return;
    }
    if (button3_enabled) {
        end_step(); // the loop's time limit ended the melody before its end step
    }
    score_run();
    running_ = false;
    changed();
}

bool ExerciseFlow::is_penultimate(int slot) const {
    const NoteSlots& note_slots = parts_.screen.note_slots;
    return slot + 2 <= note_slots.size() && note_slots[slot + 1].pos_x != 0 &&
           note_slots[slot + 2].pos_x == 0;
}

bool ExerciseFlow::is_last(int slot) const {
    const NoteSlots& note_slots = parts_.screen.note_slots;
    return slot + 1 <= note_slots.size() && note_slots[slot + 1].pos_x == 0;
}

void ExerciseFlow::note_onset() {
    const double latency = parts_.scheduler.heard_offset_ms();
    const std::uint32_t due = state_.tone_start_time;
    const double duration = parts_.screen.note_slots[state_.current_slot].duration;
    if (state_.current_slot == 2) {
        window_.note_second_onset(due, latency);
    }
    if (is_penultimate(state_.current_slot)) {
        window_.note_penultimate_onset(due, latency, duration);
    }
    if (is_last(state_.current_slot)) {
        window_.note_last_onset(due, latency, duration);
    }
}

void ExerciseFlow::stop_tone_if_due() {
    PlaybackScheduler& scheduler = parts_.scheduler;
    const bool was_sounding = state_.sounding;
    const bool stopped = scheduler.stop_tone_if_due();
    if (!was_sounding && state_.sounding && is_last(state_.current_slot)) {
        // The tone/pause bar moved the last tone's stop, which had been sent ahead, and the scheduler took
        // it back: the tone sounds on, and the window stays open until its stop at the new time.
        response_window = true;
        window_.take_back_last_stop();
    }
    if (!stopped) {
        return;
    }
    if (!parts_.parameters.midi_mode) {
        // The MIDI device stays open in WAV mode; its notes go off after the voice's fade.
        scheduler.send_midi(midi::k_all_notes_off);
    }
    if (is_last(state_.current_slot)) {
        response_window = false;
        window_.note_last_stop(scheduler.now());
    }
}

void ExerciseFlow::end_step() {
    // Comes once the end is heard, so no press inside the heard window is cut off by it.
    run_end_ = parts_.clock.time_ms();
    last_run_end_ = run_end_;
    panel8_ready = true;
    state_.playing = false;
    button3_enabled = false;
    bitbtn2_enabled = true;
    changed();
}

void ExerciseFlow::soita_tehtava() {
    PlaybackScheduler& scheduler = parts_.scheduler;
    if (!state_.tone_started) {
        scheduler.start_tone();
        note_onset();
    }
    stop_tone_if_due();
    const int slot = state_.current_slot;
    const double since_start = ms_between(state_.tone_start_time, scheduler.now());
    const double duration = parts_.screen.note_slots[slot].duration;
    if (is_penultimate(slot) && !window_.closed() && since_start > ResponseWindow::k_opens_at * duration) {
        response_window = true;
    }
    const std::int32_t next_x = parts_.screen.note_slots[slot + 1].pos_x;
    if (next_x > 0) {
        scheduler.step_if_due();
    } else if (next_x == 0 && since_start > std::max(duration, k_end_after_last_onset_ms)) {
        scheduler.finish_when_heard(); // the end step follows when this moment is heard
    }
}

std::uint32_t ExerciseFlow::next_due(std::uint32_t plain_due) const {
    const int slot = state_.current_slot;
    const std::uint32_t start = state_.tone_start_time;
    const double duration = parts_.screen.note_slots[slot].duration;
    const std::int32_t next_x = parts_.screen.note_slots[slot + 1].pos_x;
    if (state_.sounding && next_x <= 0) {
        return plain_due; // the stop comes before anything else the last tone does
    }
    if (next_x == 0) {
        return PlaybackScheduler::strictly_after(start, std::max(duration, k_end_after_last_onset_ms));
    }
    if (next_x < 0) {
        return start + std::numeric_limits<std::int32_t>::max() / 2; // nothing more: the time limit
    }
    if (is_penultimate(slot) && !response_window && !window_.closed()) {
        const std::uint32_t opens =
            PlaybackScheduler::strictly_after(start, ResponseWindow::k_opens_at * duration);
        return deadline_reached(opens, plain_due) ? plain_due : opens;
    }
    return plain_due;
}

void ExerciseFlow::Button3KeyDown(int key, std::uint32_t press_time) {
    if (key != keys::space || !button3_enabled || state_.current_slot <= 1 || space_pressed) {
        return;
    }
    // Still the first tone as the child hears it.
    if (window_.in_first_tone(press_time)) {
        return;
    }
    if (run_end_ && deadline_reached(press_time, *run_end_)) {
        return;
    }
    space_pressed = true;
    const bool on_time = window_.contains(press_time, parts_.parameters.articulation);
    press_ = JudgedPress{.press_time = press_time, .on_time = on_time, .first_attempt = !state_.replay};
    if (on_time) {
        parts_.screen.window_colour = parts_.parameters.flash_colour;
        if (!state_.replay) {
            parts_.board.piirranaama();
            hit = true;
        }
    }
    changed();
}

void ExerciseFlow::score_run() {
    const std::optional<std::uint32_t> press_time =
        press_ ? std::optional<std::uint32_t>(press_->press_time) : std::nullopt;
    const std::optional<WindowOffsets> offsets = window_.offsets(press_time, parts_.parameters.articulation);
    if (press_ && offsets) {
        press_->offset_ms = *offsets->press_ms;
        press_->window_open_ms = offsets->opens_ms;
        press_->window_close_ms = offsets->closes_ms;
        judged_presses_.push_back(*press_);
    }
    tell_scored(offsets);
    Score& score = parts_.score;
    if (state_.replay) {
        state_.replay = false;
    } else {
        if (!hit) {
            state_.replay = true;
        }
        score.count_answer(hit);
        return;
    }
    // After a reset nothing has been counted: the boxes stay as the reset left them instead of 0 / 0.
    if (score.answer_count > 0) {
        score.show();
    }
}

void ExerciseFlow::tell_scored(const std::optional<WindowOffsets>& offsets) const {
    if (!attempt_scored_) {
        return;
    }
    // A repeat is never counted, so `hit` stays false in it; the record keeps how its press was judged.
    const bool on_time = press_ && press_->on_time;
    Attempt attempt = attempt_with_settings(parts_.parameters, current_task, !state_.replay, on_time);
    if (offsets) {
        attempt.window_open_ms = offsets->opens_ms;
        attempt.window_close_ms = offsets->closes_ms;
        attempt.offset_ms = offsets->press_ms;
    }
    attempt_scored_(attempt);
}

} // namespace klangor::trainer2
