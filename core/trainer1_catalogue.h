#pragma once

#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/note_slots.h"
#include "core/pattern_notation.h"

namespace klangor::trainer1 {

// Trainer 1's 56 patterns in 28 pairs: task 2p is the upper pattern of pair p, task 2p + 1 the lower.
constexpr int k_task_count = 56;
constexpr int k_last_task_a = 35;

// Slot 1 (upper area) for an even task, slot 21 (lower area) for an odd one.
constexpr int first_slot_of(int task) {
    return task % 2 == 0 ? 1 : 21;
}

// The pattern of task 0..55 as the catalogue holds it.
const CataloguePattern& task_pattern(int task);

// Writes `current_task` into its area when it is one of 0..35; tasks 36..55 and numbers outside
// the catalogue write nothing. GUI thread only.
void write_task_a(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid);

// Writes `current_task` into its area when it is one of 36..55; tasks 0..35 and numbers outside the
// catalogue write nothing.
void write_task_b(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid);

} // namespace klangor::trainer1
