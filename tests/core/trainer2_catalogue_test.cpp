/*
 * Checks the trainer 2 exercise catalogue the same way: tasks are written into a sentinel-filled
 * NoteSlots table, and the output is compared slot by slot for a few typed tasks and against
 * general rules for every task. Unlike trainer 1, all notes share one table starting at slot 1,
 * and up to four distinct levels each get a fixed row chosen by how many levels the pattern uses.
 * Further tests cover generator ranges, out-of-range task numbers and scaling to another screen
 * height.
 */
#include "core/trainer2_catalogue.h"

#include "tests/core/expected_slot.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

namespace klangor::trainer2 {
namespace {

using klangor::testing::expect_slots;
using klangor::testing::ExpectedSlot;
using klangor::testing::fill_with_sentinels;

// At most one generator writes a given task number, so calling both writes each task once.
void write_task(int task, NoteSlots& slots, const ExerciseParameters& p, const LayoutGrid& grid) {
    write_task_a(task, slots, p, grid);
    write_task_b(task, slots, p, grid);
}

// terminator is the slot right after the task's last note, where x must be 0.
struct TaskCase {
    int task;
    int terminator;
    std::vector<ExpectedSlot> slots;
};

// At a screen 600 pixels high: columns 32 + 40 (k - 1), rows 232, 192, 152, 112; MIDI levels 50..60 step 2.
const TaskCase k_typed_tasks[] = {
    {0,
     4,
     {{1, 32, 192, 1, 50, 1000},
      {2, 112, 192, 1, 50, 1000},
      {3, 192, 192, 1, 50, 1000},
      {5, 0, 0, 0, 50, 1000},
      {10, 0, 0, 0, 50, 1000}}},
    {3,
     10,
     {{1, 32, 192, 1, 58, 1000},
      {4, 272, 192, 1, 58, 1000},
      {5, 352, 192, 1, 0, 1000},
      {6, 432, 192, 1, 58, 1000},
      {9, 672, 192, 1, 58, 1000}}},
    {21,
     12,
     {{1, 32, 192, 2, 54, 500},
      {2, 72, 192, 2, 54, 500},
      {3, 112, 192, 1, 54, 1000},
      {4, 192, 192, 1, 54, 1000},
      {5, 272, 192, 1, 54, 1000},
      {6, 352, 192, 1, 0, 1000},
      {7, 432, 192, 2, 54, 500},
      {8, 472, 192, 2, 54, 500},
      {9, 512, 192, 1, 54, 1000},
      {10, 592, 192, 1, 54, 1000},
      {11, 672, 192, 1, 54, 1000}}},
    {27,
     5,
     {{1, 32, 112, 1, 60, 1000},
      {2, 112, 152, 1, 58, 1000},
      {3, 192, 192, 1, 56, 1000},
      {4, 272, 232, 1, 54, 1000}}},
    {29,
     7,
     {{1, 32, 152, 1, 56, 1000},
      {2, 112, 192, 1, 54, 1000},
      {3, 192, 232, 1, 52, 1000},
      {4, 272, 152, 1, 56, 1000},
      {5, 352, 192, 1, 54, 1000},
      {6, 432, 232, 1, 52, 1000}}},
    {36, 9, {{1, 32, 232, 1, 50, 1000}, {4, 272, 112, 1, 56, 1000}, {8, 592, 112, 1, 56, 1000}}},
    {49,
     8,
     {{1, 32, 192, 1, 2, 1000},
      {2, 112, 192, 3, 1, 1000},
      {3, 192, 192, 1, 2, 1000},
      {4, 272, 192, 1, 0, 1000},
      {5, 352, 192, 1, 2, 1000},
      {6, 432, 192, 3, 1, 1000},
      {7, 512, 192, 1, 2, 1000}}},
};

class Trainer2CatalogueTest : public ::testing::Test {
protected:
    ExerciseParameters parameters = trainer2_defaults();
    LayoutGrid grid = LayoutGrid::trainer2(600);
    NoteSlots slots{trainer2_slots::count, colours::navy};
};

TEST_F(Trainer2CatalogueTest, TypedTasksMatchSlotBySlot) {
    for (const TaskCase& c : k_typed_tasks) {
        fill_with_sentinels(slots);
        write_task(c.task, slots, parameters, grid);
        const std::string what = "task " + std::to_string(c.task);
        expect_slots(slots, c.slots, what.c_str());
        EXPECT_EQ(slots[c.terminator].pos_x, 0) << what;
    }
    // Tasks 17 to 21 each fill exactly eleven notes, so slot 11 holds a note and slot 12 ends the
    // pattern.
    for (int task = 17; task <= 21; ++task) {
        fill_with_sentinels(slots);
        write_task(task, slots, parameters, grid);
        EXPECT_NE(slots[11].pos_x, 0) << task;
        EXPECT_EQ(slots[12].pos_x, 0) << task;
    }
}

// Rows of a pattern's distinct levels, lowest first: one level 192; two 192, 152; three 232, 192, 152;
// four 232, 192, 152, 112.
std::vector<std::int32_t> rows_for_levels(std::size_t level_count) {
    // Level count picks a row set; for example task 29 uses levels 52, 54 and 56, so its rows are
    // 232, 192 and 152, lowest level lowest on screen. Counts of four or more fall to the default.
    switch (level_count) {
    case 1:
        return {192};
    case 2:
        return {192, 152};
    case 3:
        return {232, 192, 152};
    default:
        return {232, 192, 152, 112};
    }
}

TEST_F(Trainer2CatalogueTest, EveryTaskKeepsTheRules) {
    const std::set<std::int32_t> level_pitches{50, 52, 54, 56, 58, 60};
    for (int task = 0; task < k_task_count; ++task) {
        fill_with_sentinels(slots);
        write_task(task, slots, parameters, grid);
        SCOPED_TRACE("task " + std::to_string(task));

        // Maps each level pitch to the first row it appeared in; a later note of the same level in
        // another row fails the check.
        std::map<std::int32_t, std::int32_t> row_of_level;
        int slot = 1;
        int half_beats = 0;
        std::int32_t previous_x = 0;
        for (; slot <= trainer2_slots::count && slots[slot].pos_x != 0; ++slot) {
            const Tomapaneli& t = slots[slot];
            EXPECT_GT(t.pos_x, previous_x);
            EXPECT_EQ(t.pos_x, grid.column(1 + half_beats));
            const bool half = t.duration == parameters.half_tempo;
            EXPECT_TRUE(half || t.duration == parameters.tempo);
            EXPECT_EQ(t.shape, half ? 2 : t.pitch == parameters.loud_code ? 3 : 1);
            // Pitches 50 to 60 are levels and take rows; the codes 0, 1 and 2 must sit in row 192.
            if (level_pitches.count(t.pitch) == 1) {
                const auto [it, inserted] = row_of_level.emplace(t.pitch, t.pos_y);
                EXPECT_EQ(it->second, t.pos_y) << "a level keeps its row";
            } else {
                EXPECT_TRUE(t.pitch == 0 || t.pitch == 1 || t.pitch == 2) << t.pitch;
                EXPECT_EQ(t.pos_y, 192);
            }
            half_beats += half ? 1 : 2;
            previous_x = t.pos_x;
        }
        // The terminator must come before the last slot, so slots[slot - 1] below is a real note.
        ASSERT_LT(slot, trainer2_slots::count) << "terminator inside the table";
        EXPECT_GE(slot - 1, 3);
        EXPECT_LE(half_beats, 18);
        // A pattern never ends on a half note.
        EXPECT_EQ(slots[slot - 1].duration, parameters.tempo) << "the last note is a beat note";
        if (!row_of_level.empty()) {
            std::vector<std::int32_t> rows;
            // std::map iterates in pitch order, so rows come out lowest level first, the order
            // rows_for_levels returns them in.
            for (const auto& [pitch, row] : row_of_level) {
                rows.push_back(row); // map order: lowest level first
            }
            EXPECT_EQ(rows, rows_for_levels(rows.size()));
        }
        // Task 0 writes zeroed slots up to slot 10, past its terminator at slot 4, so its sentinel
        // check starts at slot 11.
        for (int s = (task == 0 ? 10 : slot) + 1; s <= trainer2_slots::count; ++s) {
            EXPECT_EQ(slots[s].pitch, 99) << "nothing written after the terminator, slot " << s;
        }
    }
}

// Task 36 is outside write_task_a's range and task 35 is outside write_task_b's range, so no slot
// may change.
TEST_F(Trainer2CatalogueTest, EachGeneratorWritesOnlyItsOwnRange) {
    fill_with_sentinels(slots);
    write_task_a(36, slots, parameters, grid);
    write_task_b(35, slots, parameters, grid);
    for (int s = 1; s <= slots.size(); ++s) {
        EXPECT_EQ(slots[s].pos_x, 9999) << s;
    }
}

TEST_F(Trainer2CatalogueTest, ATaskNumberOutsideTheCatalogueWritesNothing) {
    for (const int task :
         {-1, 56, 57, -56, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(task);
        fill_with_sentinels(slots);
        write_task_a(task, slots, parameters, grid);
        write_task_b(task, slots, parameters, grid);
        for (int s = 1; s <= slots.size(); ++s) {
            EXPECT_EQ(slots[s].pos_x, 9999) << s;
            EXPECT_EQ(slots[s].pitch, 99) << s;
        }
    }
}

// The values fit a scale of 768/600 = 1.28 with rounding: x 32 → 40.96 → 41, row 112 → 143.36 →
// 143, row 232 → 296.96 → 297.
TEST_F(Trainer2CatalogueTest, PositionsFollowTheScaledGrid) {
    const LayoutGrid screen768 = LayoutGrid::trainer2(768);
    write_task_a(27, slots, parameters, screen768);
    EXPECT_EQ(slots[1].pos_x, 41);
    EXPECT_EQ(slots[1].pos_y, 143);
    EXPECT_EQ(slots[4].pos_y, 297);
}

} // namespace
} // namespace klangor::trainer2
