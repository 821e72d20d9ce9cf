/*
 * Runs trainer 1's exercise cycle on the shared flow base. BitBtn1Click draws a task pair, writes
 * and draws both patterns, picks one to play, waits through the lead-in and starts the scheduler.
 * answer scores a choice only when nothing is playing and no answer has been given yet. A right
 * answer flashes the window and enables the arrow. A wrong one reports the attempt, blinks the
 * played pattern and replays it before enabling the arrow. Every wait is followed by an abandoned_
 * check, because the program may end the exercise in the meantime.
 */
#include "trainer1/exercise_flow.h"

#include "record/session_recorder.h"
#include "core/trainer1_catalogue.h"

namespace klangor::trainer1 {

ExerciseFlow::ExerciseFlow(Parts parts, std::function<void()> view_changed)
    : ExerciseFlowBase(parts, std::move(view_changed)) {}

namespace {
// Pair p gives tasks 2p and 2p + 1; pair 5, for example, gives tasks 10 and 11.
constexpr int k_pair_count = 28;
// Pairs 0 to 17 are written with write_task_a and pairs 18 to 27 with write_task_b; pair 18 gives
// tasks 36 and 37.
constexpr int k_first_pair_b = 18; // pairs from here on come from the second generator
} // namespace

int ExerciseFlow::played_first_slot() const {
    return played_pattern == 0 ? trainer1_slots::upper.first_slot : trainer1_slots::lower.first_slot;
}

void ExerciseFlow::FormKeyDown(int key) {
    switch (key) {
    case keys::enter:
    case keys::right:
        BitBtn1Click();
        break;
    case keys::up:
        GroupBox4Click();
        break;
    case keys::down:
        GroupBox5Click();
        break;
    default:
        break;
    }
}

void ExerciseFlow::arvo_tehtavapari() {
    task_pair = draw_unit(k_pair_count);
    upper_task = 2 * task_pair;
    lower_task = 2 * task_pair + 1;
}

// Both tasks of a pair use the same generator, chosen by task_pair and not by the task number.
void ExerciseFlow::write_and_draw(int task) {
    current_task = task;
    if (task_pair < k_first_pair_b) {
        write_task_a(current_task, parts_.screen.note_slots, parts_.parameters, parts_.grid);
    } else {
        write_task_b(current_task, parts_.screen.note_slots, parts_.parameters, parts_.grid);
    }
    parts_.screen.piirra_tehtava(first_slot_of(task), parts_.parameters);
}

void ExerciseFlow::show_preview() {
    parts_.screen.palauta_ruutu(parts_.parameters);
    // The preview always writes tasks 0 and 1 with the first generator, whatever pair was drawn
    // last.
    for (const int task : {0, 1}) {
        current_task = task;
        write_task_a(current_task, parts_.screen.note_slots, parts_.parameters, parts_.grid);
        parts_.screen.piirra_tehtava(first_slot_of(task), parts_.parameters);
    }
}

void ExerciseFlow::BitBtn1Click() {
    // A new exercise starts only after the previous one was answered and while nothing plays.
    if (abandoned_ || state_.playing || !state_.answered) {
        return;
    }
    flash_pending = false;
    bitbtn1_enabled = false;
    parts_.screen.palauta_ruutu(parts_.parameters);
    changed();
    // Paint the cleared screen; input stays queued, so a second Enter cannot start a nested exercise.
    parts_.pump.process_pending_without_input();
    // Processing pending events can end the exercise, so nothing more is written after that.
    if (abandoned_) {
        return;
    }

    arvo_tehtavapari();
    state_.tone_started = false;
    state_.playing = true;
    state_.replay = false;
    write_and_draw(upper_task);
    write_and_draw(lower_task);
    // Area values are 0 for upper and 1 for lower, matching played_pattern. Playback starts at the
    // first slot of the chosen area.
    played_pattern = parts_.random.uniform(0, 1);
    state_.current_slot = played_first_slot();
    changed();

    wait_ms(k_lead_in_ms);
    if (abandoned_) {
        return;
    }
    // The scheduler is started with the clock's time at the end of the lead-in.
    parts_.scheduler.mskello(parts_.clock.time_ms());
    changed();
}

void ExerciseFlow::answer(Area area) {
    if (abandoned_) {
        return;
    }
    const int chosen = static_cast<int>(area);
    const std::uint32_t answered_at = parts_.clock.time_ms();
    // An answer arriving in the replay's last turn belongs to an exercise already scored.
    if (!state_.answered && !state_.playing && !state_.replay) {
        if (played_pattern == chosen) {
            reagoi_oikeaan(answered_at);
        } else {
            reagoi_vaaraan(answered_at);
        }
    }
    // After a wrong answer and its replay, the first click on the right area still lights the
    // window, and only once.
    if (flash_pending && played_pattern == chosen) {
        parts_.screen.window_colour = parts_.parameters.flash_colour;
        flash_pending = false;
        changed();
    }
}

void ExerciseFlow::tell_scored(bool correct, std::uint32_t answered_at) const {
    if (!attempt_scored_) {
        return;
    }
    const int played_task = played_pattern == 0 ? upper_task : lower_task;
    Attempt attempt = attempt_with_settings(parts_.parameters, played_task, true, correct);
    // The scheduler's last step was the melody's end: answers are taken only once it is heard.
    attempt.answer_ms =
        static_cast<std::int32_t>(answered_at - parts_.scheduler.heard_at(parts_.scheduler.now()));
    attempt_scored_(attempt);
}

void ExerciseFlow::reagoi_oikeaan(std::uint32_t answered_at) {
    parts_.screen.window_colour = parts_.parameters.flash_colour;
    parts_.board.piirranaama();
    parts_.score.count_answer(true);
    state_.answered = true;
    bitbtn1_enabled = true;
    changed();
    tell_scored(true, answered_at);
}

void ExerciseFlow::reagoi_vaaraan(std::uint32_t answered_at) {
    // The played pattern is replayed from its first slot. replay stays set until the replay has
    // ended, so answers in between are not scored.
    state_.replay = true;
    parts_.score.count_answer(false);
    state_.tone_started = false;
    state_.current_slot = played_first_slot();
    state_.playing = true;
    changed();
    // Before the blink: the answer counts even if the program ends during the blink or the replay.
    tell_scored(false, answered_at);
    vilkuta();
    if (abandoned_) {
        return;
    }
    parts_.scheduler.mskello(parts_.clock.time_ms());
    if (abandoned_) {
        return;
    }
    state_.replay = false;
    state_.answered = true;
    flash_pending = true;
    bitbtn1_enabled = true;
    changed();
}

void ExerciseFlow::set_pattern_visible(bool visible) {
    NoteSlots& note_slots = parts_.screen.note_slots;
    // Walks the played pattern's slots until continues_after ends it, changing the visibility of
    // every slot except rests.
    for (int slot = played_first_slot();; ++slot) {
        if (note_slots[slot].pitch != parts_.parameters.rest_code) {
            note_slots[slot].visible = visible;
        }
        if (!note_slots.continues_after(slot)) {
            break;
        }
    }
    changed();
}

void ExerciseFlow::vilkuta() {
    // Timing: 500 ms before hiding, 500 ms hidden, then 1000 ms shown before the replay.
    wait_ms(500);
    if (abandoned_) {
        return;
    }
    set_pattern_visible(false);
    wait_ms(500);
    set_pattern_visible(true);
    wait_ms(1000);
}

} // namespace klangor::trainer1
