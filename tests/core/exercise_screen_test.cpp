/*
 * Checks ExerciseScreen: how the trainer factories create the note rectangles, how the reference
 * panel scales with the screen height, how piirra_tehtava shows and sizes the rectangles of a
 * pattern and where it stops, and how palauta_ruutu clears them. put_notes writes note fields
 * straight into the slots, optionally followed by a pos_x of 0 as terminator. Each test then calls
 * piirra_tehtava or palauta_ruutu and reads the rectangles back.
 */
#include "core/exercise_screen.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

struct NoteFields {
    std::int32_t pos_x;
    std::int32_t pos_y;
    std::int32_t shape;
    std::int32_t pitch;
};

// Writes notes from `first` and, when asked, a terminator after them.
void put_notes(NoteSlots& slots, int first, std::initializer_list<NoteFields> notes, bool terminate = true) {
    // Slots are numbered from 1, as in every loop over them here.
    int slot = first;
    for (const NoteFields& n : notes) {
        slots[slot].pos_x = n.pos_x;
        slots[slot].pos_y = n.pos_y;
        slots[slot].shape = n.shape;
        slots[slot].pitch = n.pitch;
        slots[slot].duration = 1000.0;
        ++slot;
    }
    // A pos_x of 0 ends a pattern. The bound check skips the terminator when the last note filled
    // the final slot: after writing slot 32 of 32, slot is 33 and nothing more is written.
    if (terminate && slot <= slots.size()) {
        slots[slot].pos_x = 0;
    }
}

TEST(ExerciseScreenTest, CreatedRectanglesAreHiddenWithTheirStartColour) {
    const ExerciseScreen one = ExerciseScreen::trainer1(600);
    const ExerciseScreen two = ExerciseScreen::trainer2(600);
    ASSERT_EQ(one.note_slots.size(), 32);
    ASSERT_EQ(two.note_slots.size(), 30);
    for (int slot = 1; slot <= 32; ++slot) {
        const Tomapaneli& t = one.note_slots[slot];
        EXPECT_FALSE(t.visible);
        EXPECT_EQ(t.colour, colours::yellow);
        // Every new rectangle has the reference panel's size at this height, 51 by 21 at 600
        // pixels.
        EXPECT_EQ((Rect{t.left, t.top, t.width, t.height}), (Rect{10, 10, 51, 21}));
        EXPECT_EQ(t.pos_x, 0);
    }
    EXPECT_EQ(two.note_slots[30].colour, colours::navy);
}

// Both sides scale with the screen height. For trainer1, 51 x 768 / 600 = 65.28 gives 65, and 21 x
// 1.28 = 26.88 gives 27.
TEST(ExerciseScreenTest, ReferencePanelScalesWithTheScreen) {
    EXPECT_EQ(ExerciseScreen::trainer1(600).reference.width, 51);
    EXPECT_EQ(ExerciseScreen::trainer1(600).reference.height, 21);
    EXPECT_EQ(ExerciseScreen::trainer1(768).reference.width, 65);
    EXPECT_EQ(ExerciseScreen::trainer1(768).reference.height, 27);
    EXPECT_EQ(ExerciseScreen::trainer2(768).reference.width, 83);
    EXPECT_EQ(ExerciseScreen::trainer2(768).reference.height, 32);
}

struct SizeCase {
    int screen_height;
    double articulation;
    std::int32_t shape;
    std::int32_t width;
    std::int32_t height;
};

// The row comments give the exact size before rounding, and halves go to the even neighbour. At
// 600, the normal widths at articulation 0.30, 0.55 and 0.80 are one half, three quarters and all
// of the 51-pixel reference width. The tall height is one and a half times the reference height.
TEST(ExerciseScreenTest, RectangleSizeFollowsShapeArticulationAndScreen) {
    const SizeCase cases[] = {
        {600, 0.55, shapes::normal, 38, 21}, // 38.25
        {600, 0.55, shapes::narrow, 17, 21}, // 16.63
        {600, 0.55, shapes::tall, 38, 32},   // 31.5 goes to the even 32
        {600, 0.30, shapes::normal, 26, 21}, // 25.5 goes to the even 26
        {600, 0.80, shapes::normal, 51, 21}, {600, 0.30, shapes::narrow, 11, 21},
        {768, 0.55, shapes::tall, 49, 40},   // 27 * 1.5 = 40.5 goes to the even 40
        {768, 0.55, shapes::narrow, 21, 27}, // 21.2
    };
    for (const SizeCase& c : cases) {
        ExerciseScreen screen = ExerciseScreen::trainer1(c.screen_height);
        ExerciseParameters parameters = trainer1_defaults();
        parameters.articulation = c.articulation;
        // One note in slot 1, with the terminator written to slot 2.
        put_notes(screen.note_slots, 1, {{20, 42, c.shape, 50}});
        screen.piirra_tehtava(1, parameters);
        const Tomapaneli& t = screen.note_slots[1];
        EXPECT_EQ(t.width, c.width) << c.screen_height << " " << c.articulation << " shape " << c.shape;
        EXPECT_EQ(t.height, c.height) << c.screen_height << " " << c.articulation << " shape " << c.shape;
        EXPECT_TRUE(t.visible);
        // The note's own pos_x and pos_y become left and top unchanged; only the size is computed.
        EXPECT_EQ(t.left, 20);
        EXPECT_EQ(t.top, 42);
    }
}

TEST(ExerciseScreenTest, DrawingSkipsRestsKeepsUnknownShapesAndStopsAtTheTerminator) {
    ExerciseScreen screen = ExerciseScreen::trainer1(600);
    const ExerciseParameters parameters = trainer1_defaults();
    put_notes(screen.note_slots, 1,
              {{20, 72, shapes::normal, 0}, {80, 72, 7, 52}, {140, 42, shapes::narrow, 54}});
    screen.note_slots[5].pos_x = 200; // beyond the terminator in slot 4
    screen.piirra_tehtava(1, parameters);

    // Pitch 0 is a rest.
    EXPECT_FALSE(screen.note_slots[1].visible) << "a leading rest is never drawn";
    const Tomapaneli& odd_shape = screen.note_slots[2];
    // Shape 7 is none of the known shapes. The rectangle is still shown and moved, but it keeps
    // the 51 x 21 size it was created with, not the 38-pixel normal width at 0.55.
    EXPECT_TRUE(odd_shape.visible);
    EXPECT_EQ((Rect{odd_shape.left, odd_shape.top, odd_shape.width, odd_shape.height}),
              (Rect{80, 72, 51, 21}));
    EXPECT_TRUE(screen.note_slots[3].visible);
    EXPECT_FALSE(screen.note_slots[4].visible);
    EXPECT_FALSE(screen.note_slots[5].visible);
    // Drawing began at slot 1 and stopped at the terminator in slot 4, so these slots are never
    // touched.
    for (int slot = 21; slot <= 32; ++slot) {
        EXPECT_FALSE(screen.note_slots[slot].visible);
    }
}

// No slot from 21 on holds a pos_x of 0, so only the end of the slots can stop the drawing, and
// slot 32 must still be shown.
TEST(ExerciseScreenTest, APatternWithoutTerminatorStopsAtTheLastSlot) {
    ExerciseScreen screen = ExerciseScreen::trainer1(600);
    const ExerciseParameters parameters = trainer1_defaults();
    for (int slot = 21; slot <= 32; ++slot) {
        put_notes(screen.note_slots, slot, {{20 + 30 * (slot - 21), 72, shapes::normal, 50}}, false);
    }
    screen.piirra_tehtava(21, parameters); // must not read past slot 32
    EXPECT_TRUE(screen.note_slots[32].visible);
    // The last slot has no successor to continue into.
    EXPECT_FALSE(screen.note_slots.continues_after(32));

    // trainer2 has 30 slots; filling every one checks the same bound on the smaller set.
    ExerciseScreen single = ExerciseScreen::trainer2(600);
    for (int slot = 1; slot <= 30; ++slot) {
        put_notes(single.note_slots, slot, {{32, 192, shapes::normal, 50}}, false);
    }
    single.piirra_tehtava(1, trainer2_defaults());
    EXPECT_TRUE(single.note_slots[30].visible);
}

TEST(ExerciseScreenTest, ClearingHidesAndRecoloursEverySlotAndSetsTheBackground) {
    ExerciseScreen screen = ExerciseScreen::trainer1(600);
    ExerciseParameters parameters = trainer1_defaults();
    put_notes(screen.note_slots, 1, {{20, 72, shapes::normal, 50}, {80, 72, shapes::normal, 50}});
    screen.piirra_tehtava(1, parameters);
    // A highlighted slot checks that clearing also removes a replay's highlight.
    screen.note_slots[1].colour = parameters.highlight_colour; // as after a replay
    parameters.apply_scheme(colour_scheme(SchemeId::orange));
    // palauta_ruutu runs after the switch to orange, so the colours it sets come from the new
    // scheme. Every slot, drawn or not, is hidden and given the same colour, and the window takes
    // the scheme's background.
    screen.palauta_ruutu(parameters);
    for (int slot = 1; slot <= 32; ++slot) {
        EXPECT_FALSE(screen.note_slots[slot].visible);
        EXPECT_EQ(screen.note_slots[slot].colour, colours::blue);
    }
    EXPECT_EQ(screen.window_colour, colours::orange);
    EXPECT_EQ(screen.note_slots[2].pos_x, 80) << "clearing keeps the note fields";
}

} // namespace
} // namespace klangor
