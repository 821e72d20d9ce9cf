#pragma once

#include "core/note_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace klangor::testing {

// The five note fields one slot should hold, typed from the printed catalogue tables.
struct ExpectedSlot {
    int slot;
    std::int32_t pos_x;
    std::int32_t pos_y;
    std::int32_t shape;
    std::int32_t pitch;
    double duration;
};

inline void expect_slots(const NoteSlots& slots, const std::vector<ExpectedSlot>& expected,
                         const char* what) {
    for (const ExpectedSlot& e : expected) {
        const Tomapaneli& t = slots[e.slot];
        EXPECT_EQ(t.pos_x, e.pos_x) << what << " slot " << e.slot;
        EXPECT_EQ(t.pos_y, e.pos_y) << what << " slot " << e.slot;
        EXPECT_EQ(t.shape, e.shape) << what << " slot " << e.slot;
        EXPECT_EQ(t.pitch, e.pitch) << what << " slot " << e.slot;
        EXPECT_DOUBLE_EQ(t.duration, e.duration) << what << " slot " << e.slot;
    }
}

// Marks every slot so that a write shows where it went: pos_x 9999 is no grid value.
inline void fill_with_sentinels(NoteSlots& slots) {
    for (int slot = 1; slot <= slots.size(); ++slot) {
        slots[slot].pos_x = 9999;
        slots[slot].pos_y = 9999;
        slots[slot].shape = 99;
        slots[slot].pitch = 99;
        slots[slot].duration = 99.0;
    }
}

} // namespace klangor::testing
