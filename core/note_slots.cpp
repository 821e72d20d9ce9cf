/*
 * Maps 1-based slot numbers onto a 0-based vector of rectangles that all start in one colour.
 */
#include "core/note_slots.h"

#include <cassert>

namespace klangor {

NoteSlots::NoteSlots(int count, Colour colour) : slots_(static_cast<std::size_t>(count)) {
    for (Tomapaneli& slot : slots_) {
        slot.colour = colour;
    }
}

Tomapaneli& NoteSlots::operator[](int slot) {
    assert(slot >= 1 && slot <= size());
    return slots_.at(static_cast<std::size_t>(slot - 1));
}

const Tomapaneli& NoteSlots::operator[](int slot) const {
    assert(slot >= 1 && slot <= size());
    return slots_.at(static_cast<std::size_t>(slot - 1));
}

bool NoteSlots::continues_after(int slot) const {
    // The size check comes first, so for the last slot the next one is never read.
    return slot < size() && (*this)[slot + 1].pos_x != 0;
}

} // namespace klangor
