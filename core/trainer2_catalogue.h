#pragma once

#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/note_slots.h"
#include "core/pattern_notation.h"

namespace klangor::trainer2 {

// Trainer 2's 56 patterns, each written from slot 1 of its single area.
constexpr int k_task_count = 56;
constexpr int k_last_task_a = 35;

// Every task starts at slot 1.
constexpr int first_slot_of(int /*task*/) {
    return 1;
}

// The pattern of task 0..55 as the catalogue holds it.
const CataloguePattern& task_pattern(int task);

// Writes `current_task` from slot 1 when it is one of 0..35; tasks 36..55 and numbers outside the
// catalogue write nothing. GUI thread only.
void write_task_a(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid);

// Writes `current_task` from slot 1 when it is one of 36..55; tasks 0..35 and numbers outside the
// catalogue write nothing.
void write_task_b(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid);

} // namespace klangor::trainer2
