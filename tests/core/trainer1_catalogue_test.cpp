/*
 * Checks the trainer 1 exercise catalogue, in which write_task_a and write_task_b turn a task
 * number into notes in a NoteSlots table laid out on a LayoutGrid. Each test first fills the table
 * with sentinels (x 9999, pitch 99) so that any slot a generator touches stands out. A handful of
 * tasks are pinned slot by slot, and every task is then held to the general rules: its area, its
 * columns, its shapes and at most two levels. Further tests check that the generators split the
 * task numbers between them, that written values don't follow later parameter changes, that
 * positions scale with the screen height, and that task numbers outside the catalogue write
 * nothing.
 */
#include "core/trainer1_catalogue.h"

#include "tests/core/expected_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace klangor::trainer1 {
namespace {

using klangor::testing::expect_slots;
using klangor::testing::ExpectedSlot;
using klangor::testing::fill_with_sentinels;

// Writes a task with whichever generator holds it.
void write_task(int task, NoteSlots& slots, const ExerciseParameters& p, const LayoutGrid& grid) {
    // Only one of the two generators owns a given task number and the other leaves the slots
    // alone, as EachGeneratorWritesOnlyItsOwnRange checks, so the order of these two calls doesn't
    // matter.
    write_task_a(task, slots, p, grid);
    write_task_b(task, slots, p, grid);
}

// A task number with the slots it must produce; only the listed slots are pinned down, and the
// slots that end each task are checked separately in k_terminators.
struct TaskCase {
    int task;
    std::vector<ExpectedSlot> slots;
};

// At a screen 600 pixels high: columns 20 + 30 (k - 1), rows 42 and 72; MIDI levels 50..60 step 2.
const TaskCase k_typed_tasks[] = {
    {0,
     {{1, 20, 72, 1, 50, 1000},
      {2, 80, 72, 1, 50, 1000},
      {3, 140, 72, 1, 50, 1000},
      {4, 0, 0, 0, 50, 1000},
      {5, 0, 0, 0, 50, 1000},
      {9, 0, 0, 0, 50, 1000},
      {10, 0, 0, 0, 50, 1000}}},
    {1,
     {{21, 20, 72, 1, 50, 1000},
      {22, 80, 72, 1, 50, 1000},
      {23, 140, 72, 1, 50, 1000},
      {24, 200, 72, 1, 50, 1000},
      {25, 0, 0, 0, 50, 1000}}},
    {2, {{4, 200, 72, 1, 0, 1000}, {5, 260, 72, 1, 54, 1000}, {7, 380, 72, 1, 54, 1000}}},
    {10,
     {{1, 20, 72, 1, 56, 1000},
      {2, 80, 72, 2, 56, 500},
      {3, 110, 72, 2, 56, 500},
      {4, 140, 72, 1, 56, 1000},
      {5, 200, 72, 1, 0, 1000},
      {6, 260, 72, 1, 56, 1000},
      {7, 320, 72, 2, 56, 500},
      {8, 350, 72, 2, 56, 500},
      {9, 380, 72, 1, 56, 1000}}},
    {15,
     {{21, 20, 72, 1, 54, 1000},
      {22, 80, 72, 1, 54, 1000},
      {23, 140, 72, 2, 54, 500},
      {24, 170, 72, 2, 54, 500},
      {25, 200, 72, 1, 54, 1000},
      {26, 260, 72, 1, 0, 1000},
      {27, 320, 72, 1, 54, 1000},
      {28, 380, 72, 2, 54, 500},
      {29, 410, 72, 2, 54, 500},
      {30, 440, 72, 1, 54, 1000},
      {31, 500, 72, 1, 54, 1000}}},
    {19,
     {{21, 20, 42, 1, 58, 1000},
      {22, 80, 72, 1, 50, 1000},
      {23, 140, 42, 1, 58, 1000},
      {24, 200, 42, 1, 58, 1000}}},
    {42,
     {{1, 20, 42, 1, 56, 1000},
      {2, 80, 72, 1, 50, 1000},
      {5, 260, 72, 1, 0, 1000},
      {6, 320, 42, 1, 56, 1000},
      {9, 500, 72, 1, 50, 1000}}},
    {46, {{1, 20, 72, 1, 2, 1000}, {2, 80, 72, 1, 2, 1000}, {3, 140, 72, 3, 1, 1000}}},
    {53,
     {{21, 20, 72, 3, 1, 1000},
      {22, 80, 72, 1, 2, 1000},
      {23, 140, 72, 1, 2, 1000},
      {24, 200, 72, 3, 1, 1000},
      {25, 260, 72, 1, 2, 1000},
      {28, 440, 72, 1, 2, 1000}}},
};

// The terminator slot of each typed task: the slot after its last note.
const std::pair<int, int> k_terminators[] = {{0, 4},   {1, 25},  {2, 8},   {10, 10}, {14, 12},
                                             {15, 32}, {19, 25}, {42, 10}, {46, 4},  {53, 29}};

// gtest builds a new fixture for each test, so parameter changes made in one test don't reach
// another.
class Trainer1CatalogueTest : public ::testing::Test {
protected:
    ExerciseParameters parameters = trainer1_defaults();
    LayoutGrid grid = LayoutGrid::trainer1(600);
    NoteSlots slots{trainer1_slots::count, colours::yellow};
};

// Compares the typed tasks first, then checks that each task's notes end exactly at its terminator
// slot, which has x 0 while the slot before it still holds a note.
TEST_F(Trainer1CatalogueTest, TypedTasksMatchSlotBySlot) {
    for (const TaskCase& c : k_typed_tasks) {
        fill_with_sentinels(slots);
        write_task(c.task, slots, parameters, grid);
        expect_slots(slots, c.slots, ("task " + std::to_string(c.task)).c_str());
    }
    for (const auto& [task, terminator] : k_terminators) {
        fill_with_sentinels(slots);
        write_task(task, slots, parameters, grid);
        EXPECT_EQ(slots[terminator].pos_x, 0) << "task " << task;
        EXPECT_NE(slots[terminator - 1].pos_x, 0) << "task " << task;
    }
}

// Even tasks must fill trainer1_slots::upper and odd tasks trainer1_slots::lower, and the other
// area must keep its sentinels.
TEST_F(Trainer1CatalogueTest, EveryTaskKeepsTheRulesAndStaysInItsArea) {
    const std::set<std::int32_t> valid_pitches{0, 1, 2, 50, 52, 54, 56, 58, 60};
    for (int task = 0; task < k_task_count; ++task) {
        fill_with_sentinels(slots);
        write_task(task, slots, parameters, grid);
        const NoteArea area = task % 2 == 0 ? trainer1_slots::upper : trainer1_slots::lower;
        const NoteArea other = task % 2 == 0 ? trainer1_slots::lower : trainer1_slots::upper;
        SCOPED_TRACE("task " + std::to_string(task));

        int slot = area.first_slot;
        std::int32_t previous_x = 0;
        int half_beats = 0;
        std::set<std::int32_t> upper_levels;
        std::set<std::int32_t> lower_levels;
        // Walks the notes until the first slot with x 0, which is the terminator, or until the end
        // of the area if no terminator is found.
        for (; slot <= area.last_slot && slots[slot].pos_x != 0; ++slot) {
            const Tomapaneli& t = slots[slot];
            EXPECT_GT(t.pos_x, previous_x);
            // The column counts half beats: in task 10, two beat notes put slot 2 at half beat 2,
            // so its column is 3 (x 80); slot 2 is a half note, so slot 3 lands in column 4 (x
            // 110), and slot 4 in column 5 (x 140).
            EXPECT_EQ(t.pos_x, grid.column(1 + half_beats)) << "column counts the half beats before it";
            EXPECT_TRUE(t.pos_y == 42 || t.pos_y == 72);
            EXPECT_TRUE(valid_pitches.count(t.pitch) == 1) << t.pitch;
            const bool half = t.duration == parameters.half_tempo;
            EXPECT_TRUE(half || t.duration == parameters.tempo);
            // The shape follows from the note: a half note is shape 2, a beat note carrying
            // parameters.loud_code is shape 3, and any other beat note is shape 1.
            const std::int32_t expected_shape = half ? 2 : t.pitch == parameters.loud_code ? 3 : 1;
            EXPECT_EQ(t.shape, expected_shape);
            if (t.pitch <= 2) {
                EXPECT_EQ(t.pos_y, 72) << "rests, loud and soft tones stand in the lower row";
            } else {
                (t.pos_y == 42 ? upper_levels : lower_levels).insert(t.pitch);
            }
            // A half note moves the next note by one half beat and a beat note by two, so the sum
            // gives the next note's column.
            half_beats += half ? 1 : 2;
            previous_x = t.pos_x;
        }
        // An ASSERT that fails returns from the whole test body, which ends the check of the tasks
        // that come after this one as well.
        ASSERT_LE(slot, area.last_slot) << "terminator inside the area";
        // A pattern uses at most two distinct levels, counted across both rows together.
        EXPECT_LE(upper_levels.size() + lower_levels.size(), 2U);
        if (!upper_levels.empty()) {
            ASSERT_EQ(lower_levels.size(), 1U) << "a level in row 42 only beside a lower one";
            EXPECT_GT(*upper_levels.begin(), *lower_levels.begin()) << "the higher level is in row 42";
        }
        EXPECT_GE(slot - area.first_slot, 3);
        EXPECT_LE(half_beats, 18) << "at most 9 beats";
        EXPECT_EQ(slots[slot - 1].duration, parameters.tempo) << "the last note is a beat note";
        for (int s = other.first_slot; s <= other.last_slot; ++s) {
            EXPECT_EQ(slots[s].pos_x, 9999) << "the other area is untouched, slot " << s;
        }
        // Task 0 goes on writing zeroed slots up to slot 10, and task 1 up to slot 25, so the
        // sentinel check for these two starts after those slots rather than after the terminator.
        const int last_written = task == 0 ? 10 : task == 1 ? 25 : slot;
        for (int s = last_written + 1; s <= area.last_slot; ++s) {
            EXPECT_EQ(slots[s].pitch, 99) << "nothing written after the terminator, slot " << s;
        }
    }
}

// a gives nothing for 36 or 55 and b gives nothing for 35 or 0, so the two generators split the
// catalogue at 35/36.
TEST_F(Trainer1CatalogueTest, EachGeneratorWritesOnlyItsOwnRange) {
    fill_with_sentinels(slots);
    write_task_a(36, slots, parameters, grid);
    write_task_b(35, slots, parameters, grid);
    write_task_b(0, slots, parameters, grid);
    write_task_a(55, slots, parameters, grid);
    for (int s = 1; s <= slots.size(); ++s) {
        EXPECT_EQ(slots[s].pos_x, 9999) << s;
    }
}

// The first three checks read slots that were written under the default parameters, so they must
// still hold 1000, 500 and 56 after the parameters change; only writing the task again picks up
// the new tempo (400, half 200) and the new pitch table.
TEST_F(Trainer1CatalogueTest, WrittenValuesStayWhenTempoOrSoundModeChangeLater) {
    write_task_a(10, slots, parameters, grid);
    parameters.set_tempo(400);
    parameters.midi_mode = false;
    parameters.MaaritaKorkeudet();
    EXPECT_DOUBLE_EQ(slots[1].duration, 1000);
    EXPECT_DOUBLE_EQ(slots[2].duration, 500);
    EXPECT_EQ(slots[1].pitch, 56);

    write_task_a(10, slots, parameters, grid);
    EXPECT_DOUBLE_EQ(slots[1].duration, 400);
    EXPECT_DOUBLE_EQ(slots[2].duration, 200);
    EXPECT_EQ(slots[1].pitch, 34600) << "level 4 in the WAV table";
}

// At height 1050 each coordinate is scaled by 1050/600 = 1.75: x 20 → 35, 80 → 140, 500 → 875 and
// y 72 → 126, while 110 × 1.75 = 192.5 comes out as 192. Slot 12 is task 14's terminator.
TEST_F(Trainer1CatalogueTest, PositionsFollowTheScaledGrid) {
    const LayoutGrid large = LayoutGrid::trainer1(1050);
    write_task_a(14, slots, parameters, large);
    EXPECT_EQ(slots[1].pos_x, 35);
    EXPECT_EQ(slots[2].pos_x, 140);
    EXPECT_EQ(slots[3].pos_x, 192);
    EXPECT_EQ(slots[11].pos_x, 875);
    EXPECT_EQ(slots[1].pos_y, 126);
    EXPECT_EQ(slots[12].pos_x, 0);
}

// Tests negative numbers, numbers just past the tested range and both int extremes; each slot's x,
// pitch and duration are compared with a copy taken before the calls.
TEST(Trainer1CatalogueRangeTest, ATaskNumberOutsideTheCatalogueWritesNothing) {
    ExerciseParameters parameters = trainer1_defaults();
    const LayoutGrid grid = LayoutGrid::trainer1(600);
    for (const int task :
         {-1, 56, 57, -56, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(task);
        NoteSlots slots{trainer1_slots::count, colours::yellow};
        fill_with_sentinels(slots);
        NoteSlots untouched = slots;
        write_task_a(task, slots, parameters, grid);
        write_task_b(task, slots, parameters, grid);
        for (int slot = 1; slot <= slots.size(); ++slot) {
            EXPECT_EQ(slots[slot].pos_x, untouched[slot].pos_x) << slot;
            EXPECT_EQ(slots[slot].pitch, untouched[slot].pitch) << slot;
            EXPECT_EQ(slots[slot].duration, untouched[slot].duration) << slot;
        }
    }
}

} // namespace
} // namespace klangor::trainer1
