#pragma once

#include "core/tomapaneli.h"

#include <vector>

namespace klangor {

// A run of slots that one exercise area shows; slot numbers are 1-based and inclusive.
struct NoteArea {
    int first_slot;
    int last_slot;
};

// The fixed table of note rectangles, addressed by slot number 1..size(). GUI thread only.
class NoteSlots {
public:
    // Creates `count` hidden rectangles of `colour` at left 10, top 10, 51 x 21.
    NoteSlots(int count, Colour colour);

    int size() const { return static_cast<int>(slots_.size()); }

    // Slot n, 1 <= n <= size(); any other number is a programming error.
    Tomapaneli& operator[](int slot);
    const Tomapaneli& operator[](int slot) const;

    // True when the pattern that includes `slot` goes on after it: the next slot exists in the table
    // and its pos_x is not 0. Checking the table's end keeps a pattern without terminator in bounds.
    bool continues_after(int slot) const;

private:
    std::vector<Tomapaneli> slots_;
};

// Trainer 1: 32 slots, the upper area holds 1..20 and the lower 21..32.
namespace trainer1_slots {
constexpr int count = 32;
constexpr NoteArea upper{1, 20};
constexpr NoteArea lower{21, 32};
constexpr Colour initial_colour = colours::yellow;
} // namespace trainer1_slots

// Trainer 2: 30 slots in one area whose parent is the window.
namespace trainer2_slots {
constexpr int count = 30;
constexpr NoteArea area{1, 30};
constexpr Colour initial_colour = colours::navy;
} // namespace trainer2_slots

} // namespace klangor
