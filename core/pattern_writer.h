#pragma once

#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/note_slots.h"
#include "core/pattern_notation.h"

namespace klangor {

// Writes `pattern` into consecutive slots from `first_slot` and ends it with a terminator (pos_x 0),
// copying grid positions, pitch values and durations as they stand now. The pattern and its
// terminator must fit in the table.
void write_pattern(NoteSlots& slots, int first_slot, const CataloguePattern& pattern,
                   const ExerciseParameters& parameters, const LayoutGrid& grid);

// The filler some tasks leave after their terminator: pos_x 0, pos_y 0, shape 0, the lowest level, one beat.
void write_filler(NoteSlots& slots, int slot, const ExerciseParameters& parameters);

} // namespace klangor
