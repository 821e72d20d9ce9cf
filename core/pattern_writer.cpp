/*
 * Fills note slots from a parsed catalogue pattern. Columns and design rows become grid pixels,
 * and note kinds become the current pitch values and codes. A slot with pos_x 0 after the last
 * note then stops continues_after.
 */
#include "core/pattern_writer.h"

#include <cassert>

namespace klangor {
namespace {

std::int32_t pitch_of(const CatalogueNote& note, const ExerciseParameters& parameters) {
    switch (note.kind) {
    case PitchKind::level:
        return parameters.pitch_level(note.level);
    case PitchKind::rest:
        return parameters.rest_code;
    case PitchKind::loud:
        return parameters.loud_code;
    case PitchKind::soft:
        return parameters.soft_code;
    }
    // This is reached only by a kind outside the enum, which is then written as a rest.
    return parameters.rest_code;
}

} // namespace

void write_pattern(NoteSlots& slots, int first_slot, const CataloguePattern& pattern,
                   const ExerciseParameters& parameters, const LayoutGrid& grid) {
    // The terminator is the slot after the last note: first_slot 21 with 5 notes fills 21..25 and
    // sets pos_x of 26 to 0.
    const int terminator = first_slot + pattern.count;
    assert(first_slot >= 1 && terminator <= slots.size());
    for (int k = 0; k < pattern.count; ++k) {
        const CatalogueNote& note = pattern.notes.at(static_cast<std::size_t>(k));
        Tomapaneli& slot = slots[first_slot + k];
        slot.pos_x = grid.column(note.column);
        slot.pos_y = grid.row_at_design(note.design_row);
        slot.shape = note.shape;
        slot.pitch = pitch_of(note, parameters);
        slot.duration = note.half_beat ? parameters.half_tempo : parameters.tempo;
    }
    slots[terminator].pos_x = 0;
}

void write_filler(NoteSlots& slots, int slot, const ExerciseParameters& parameters) {
    // Its pos_x of 0 also stops continues_after before it. Colour and visibility stay as they
    // were.
    Tomapaneli& filler = slots[slot];
    filler.pos_x = 0;
    filler.pos_y = 0;
    filler.shape = 0;
    filler.pitch = parameters.pitch_level(1);
    filler.duration = parameters.tempo;
}

} // namespace klangor
