/*
 * Checks both trainers' task catalogues against one shared set of rules by running every test once
 * per Catalogue record. Each record bundles a program's two task writers, its parameter and grid
 * factories, the slot area each task may use, a row checker and worked figures typed out for
 * chosen tasks. Most tests first fill the slots with sentinels (9999 for positions, 99 for shape,
 * pitch and duration), so any slot a writer touches shows up. Slots are indexed from 1 up to and
 * including size().
 */
#include "core/trainer1_catalogue.h"
#include "core/trainer2_catalogue.h"

#include "tests/core/expected_slot.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klangor {
namespace {

using klangor::testing::expect_slots;
using klangor::testing::ExpectedSlot;
using klangor::testing::fill_with_sentinels;

using WriteTask = void (*)(int task, NoteSlots& slots, const ExerciseParameters& p, const LayoutGrid& grid);

// Expected slots for one task written on a 600-pixel grid; as the figures bear out, each entry
// reads slot, left, top, shape, pitch and duration, and slots not listed are not checked here.
struct TaskCase {
    int task;
    std::vector<ExpectedSlot> slots;
};

// Slot `slot` of `task` written on a grid for a screen `screen_height` pixels high: its left or top.
struct ScaledFigure {
    int slot;
    bool top; // false: pos_x
    std::int32_t value;
};

// A task's beat and half-beat notes, and the pitch of the beat note in MIDI and in WAV mode.
struct LaterChange {
    int task;
    int beat_slot;
    int half_slot;
    std::int32_t midi_pitch;
    std::int32_t wav_pitch;
};

// One program's catalogue, and the worked figures that belong to it.
struct Catalogue {
    const char* name;
    // Task numbers are split between the two writers, and each leaves numbers outside its own
    // range alone, so calling both always writes the task exactly once.
    WriteTask write_task_a;
    WriteTask write_task_b;
    // Tasks 0 to task_count - 1 are walked one by one in EveryTaskKeepsTheRulesAndStaysInItsArea.
    int task_count;
    ExerciseParameters (*defaults)();
    LayoutGrid (*grid)(int screen_height);
    int slot_count;
    Colour initial_colour;
    NoteArea (*area_of)(int task); // where a task's pattern and its terminator stand
    int spare_slots;               // slots at the area's end that stay free for a terminator
    // Levels and rows within one pattern, the notes first..end - 1: the program's own rules.
    void (*check_rows)(const NoteSlots& slots, int first, int end, const ExerciseParameters& p);
    std::vector<TaskCase> typed_tasks;             // at a screen 600 pixels high
    std::vector<std::pair<int, int>> terminators;  // (task, the slot after its last note)
    // Needed where a writer leaves zero-position slots that still carry pitch and duration after
    // its terminator; without an entry, the terminator slot itself counts as the last one written.
    std::vector<std::pair<int, int>> filled_up_to; // (task, the last slot it fills after its terminator)
    // Height and task for PositionsFollowTheScaledGrid; its figures are the 600-pixel ones times
    // height / 600, e.g. 20 × 1050 / 600 = 35.
    int scaled_height;
    int scaled_task;
    std::vector<ScaledFigure> scaled;
    LaterChange later_change;

    // Whichever writer does not own the task writes nothing, so the order of the two calls does
    // not change the result.
    void write_task(int task, NoteSlots& slots, const ExerciseParameters& p, const LayoutGrid& g) const {
        write_task_a(task, slots, p, g);
        write_task_b(task, slots, p, g);
    }
};

// Trainer 1: two rows, 42 and 72; a level in row 42 only beside a lower one in row 72; rests, loud and
// soft tones in the lower row.
void check_trainer1_rows(const NoteSlots& slots, int first, int end, const ExerciseParameters& /*p*/) {
    // 0, 1 and 2 are the rest, loud and soft codes, and 50 to 60 in steps of 2 are the levels.
    const std::set<std::int32_t> valid_pitches{0, 1, 2, 50, 52, 54, 56, 58, 60};
    std::set<std::int32_t> upper_levels;
    std::set<std::int32_t> lower_levels;
    for (int slot = first; slot < end; ++slot) {
        const Tomapaneli& t = slots[slot];
        EXPECT_TRUE(t.pos_y == 42 || t.pos_y == 72);
        EXPECT_TRUE(valid_pitches.count(t.pitch) == 1) << t.pitch;
        if (t.pitch <= 2) {
            EXPECT_EQ(t.pos_y, 72) << "rests, loud and soft tones stand in the lower row";
        } else {
            (t.pos_y == 42 ? upper_levels : lower_levels).insert(t.pitch);
        }
    }
    // Counts distinct levels across both rows together, so a pattern may use at most two levels in
    // all.
    EXPECT_LE(upper_levels.size() + lower_levels.size(), 2U);
    if (!upper_levels.empty()) {
        // ASSERT returns from this helper only; it stops the comparison below from dereferencing
        // an empty lower set.
        ASSERT_EQ(lower_levels.size(), 1U) << "a level in row 42 only beside a lower one";
        EXPECT_GT(*upper_levels.begin(), *lower_levels.begin()) << "the higher level is in row 42";
    }
}

// Trainer 2: each level keeps one row; the rows of a pattern's distinct levels, lowest first: one level
// 192; two 192, 152; three 232, 192, 152; four 232, 192, 152, 112. Rests, loud and soft tones in 192.
void check_trainer2_rows(const NoteSlots& slots, int first, int end, const ExerciseParameters& /*p*/) {
    const std::set<std::int32_t> level_pitches{50, 52, 54, 56, 58, 60};
    // Keyed by pitch, so the loop below reads the rows from the lowest level upward.
    std::map<std::int32_t, std::int32_t> row_of_level;
    for (int slot = first; slot < end; ++slot) {
        const Tomapaneli& t = slots[slot];
        if (level_pitches.count(t.pitch) == 1) {
            // emplace keeps the row seen first for a level, and every later note at that level is
            // compared against it.
            const auto [it, inserted] = row_of_level.emplace(t.pitch, t.pos_y);
            EXPECT_EQ(it->second, t.pos_y) << "a level keeps its row";
        } else {
            EXPECT_TRUE(t.pitch == 0 || t.pitch == 1 || t.pitch == 2) << t.pitch;
            EXPECT_EQ(t.pos_y, 192);
        }
    }
    // Indexed by the number of distinct levels; e.g. task 29 uses 52, 54 and 56, so its rows must
    // be 232, 192 and 152.
    const std::vector<std::vector<std::int32_t>> rows_for_levels{
        {}, {192}, {192, 152}, {232, 192, 152}, {232, 192, 152, 112}};
    std::vector<std::int32_t> rows;
    for (const auto& [pitch, row] : row_of_level) {
        rows.push_back(row); // map order: lowest level first
    }
    // Keeps the index in range: a pattern with more than four levels fails here instead of reading
    // past the table.
    ASSERT_LT(rows.size(), rows_for_levels.size());
    EXPECT_EQ(rows, rows_for_levels[rows.size()]);
}

// Even tasks use the upper area and odd ones the lower, which is why task 1 starts at slot 21.
// Task 0 leaves pitch 50 and duration 1000 in zero-position slots past its terminator at 4, up to
// slot 10, which filled_up_to records.
const Catalogue k_trainer1{
    "Trainer1",
    trainer1::write_task_a,
    trainer1::write_task_b,
    trainer1::k_task_count,
    trainer1_defaults,
    LayoutGrid::trainer1,
    trainer1_slots::count,
    trainer1_slots::initial_colour,
    [](int task) { return task % 2 == 0 ? trainer1_slots::upper : trainer1_slots::lower; },
    0,
    check_trainer1_rows,
    // Columns 20 + 30 (k - 1), rows 42 and 72; MIDI levels 50..60 step 2.
    {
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
    },
    {{0, 4}, {1, 25}, {2, 8}, {10, 10}, {14, 12}, {15, 32}, {19, 25}, {42, 10}, {46, 4}, {53, 29}},
    {{0, 10}, {1, 25}},
    1050,
    14,
    {{1, false, 35}, {2, false, 140}, {3, false, 192}, {11, false, 875}, {1, true, 126}, {12, false, 0}},
    {10, 1, 2, 56, 34600}, // level 4 in the WAV table
};

// Every task shares one area with one spare slot at its end. Task 21 shows the column rule: half
// notes at 32 and 72, then a beat note at 112.
const Catalogue k_trainer2{
    "Trainer2",
    trainer2::write_task_a,
    trainer2::write_task_b,
    trainer2::k_task_count,
    trainer2_defaults,
    LayoutGrid::trainer2,
    trainer2_slots::count,
    trainer2_slots::initial_colour,
    [](int /*task*/) { return trainer2_slots::area; },
    1,
    check_trainer2_rows,
    // Columns 32 + 40 (k - 1), rows 232, 192, 152, 112; MIDI levels 50..60 step 2.
    {
        {0,
         {{1, 32, 192, 1, 50, 1000},
          {2, 112, 192, 1, 50, 1000},
          {3, 192, 192, 1, 50, 1000},
          {5, 0, 0, 0, 50, 1000},
          {10, 0, 0, 0, 50, 1000}}},
        {3,
         {{1, 32, 192, 1, 58, 1000},
          {4, 272, 192, 1, 58, 1000},
          {5, 352, 192, 1, 0, 1000},
          {6, 432, 192, 1, 58, 1000},
          {9, 672, 192, 1, 58, 1000}}},
        {21,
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
         {{1, 32, 112, 1, 60, 1000},
          {2, 112, 152, 1, 58, 1000},
          {3, 192, 192, 1, 56, 1000},
          {4, 272, 232, 1, 54, 1000}}},
        {29,
         {{1, 32, 152, 1, 56, 1000},
          {2, 112, 192, 1, 54, 1000},
          {3, 192, 232, 1, 52, 1000},
          {4, 272, 152, 1, 56, 1000},
          {5, 352, 192, 1, 54, 1000},
          {6, 432, 232, 1, 52, 1000}}},
        {36, {{1, 32, 232, 1, 50, 1000}, {4, 272, 112, 1, 56, 1000}, {8, 592, 112, 1, 56, 1000}}},
        {49,
         {{1, 32, 192, 1, 2, 1000},
          {2, 112, 192, 3, 1, 1000},
          {3, 192, 192, 1, 2, 1000},
          {4, 272, 192, 1, 0, 1000},
          {5, 352, 192, 1, 2, 1000},
          {6, 432, 192, 3, 1, 1000},
          {7, 512, 192, 1, 2, 1000}}},
    },
    {{0, 4}, {3, 10}, {17, 12}, {18, 12}, {19, 12}, {20, 12}, {21, 12}, {27, 5}, {29, 7}, {36, 9}, {49, 8}},
    {{0, 10}},
    768,
    27,
    {{1, false, 41}, {1, true, 143}, {4, true, 297}},
    {21, 3, 1, 54, 32900}, // level 3 in the WAV table
};

// catalogue must stay declared first, because the members below are initialised from it in
// declaration order.
class TaskCatalogueTest : public ::testing::TestWithParam<const Catalogue*> {
protected:
    const Catalogue& catalogue = *GetParam();
    ExerciseParameters parameters = catalogue.defaults();
    LayoutGrid grid = catalogue.grid(600);
    NoteSlots slots{catalogue.slot_count, catalogue.initial_colour};
};

TEST_P(TaskCatalogueTest, TypedTasksMatchSlotBySlot) {
    for (const TaskCase& c : catalogue.typed_tasks) {
        // Refilled before each task so that values left by the previous task cannot pass for this
        // one's.
        fill_with_sentinels(slots);
        catalogue.write_task(c.task, slots, parameters, grid);
        expect_slots(slots, c.slots, ("task " + std::to_string(c.task)).c_str());
    }
    for (const auto& [task, terminator] : catalogue.terminators) {
        fill_with_sentinels(slots);
        catalogue.write_task(task, slots, parameters, grid);
        // A terminator is a slot with left 0 directly after a slot whose left is not 0.
        EXPECT_EQ(slots[terminator].pos_x, 0) << "task " << task;
        EXPECT_NE(slots[terminator - 1].pos_x, 0) << "task " << task;
    }
}

TEST_P(TaskCatalogueTest, EveryTaskKeepsTheRulesAndStaysInItsArea) {
    for (int task = 0; task < catalogue.task_count; ++task) {
        fill_with_sentinels(slots);
        catalogue.write_task(task, slots, parameters, grid);
        const NoteArea area = catalogue.area_of(task);
        SCOPED_TRACE("task " + std::to_string(task));

        int slot = area.first_slot;
        std::int32_t previous_x = 0;
        int half_beats = 0;
        // Walks the notes until the first slot whose left is 0 (the terminator) or the end of the
        // area.
        for (; slot <= area.last_slot && slots[slot].pos_x != 0; ++slot) {
            const Tomapaneli& t = slots[slot];
            EXPECT_GT(t.pos_x, previous_x);
            // E.g. Trainer2 task 21: two half notes and then a beat note sit at columns 1, 2 and
            // 3, i.e. 32, 72 and 112.
            EXPECT_EQ(t.pos_x, grid.column(1 + half_beats)) << "column counts the half beats before it";
            const bool half = t.duration == parameters.half_tempo;
            EXPECT_TRUE(half || t.duration == parameters.tempo);
            // A half note always has shape 2, whatever its pitch; among beat notes only the loud
            // code gets 3, and all others get 1.
            EXPECT_EQ(t.shape, half ? 2 : t.pitch == parameters.loud_code ? 3 : 1);
            half_beats += half ? 1 : 2;
            previous_x = t.pos_x;
        }
        // ASSERT ends this test here; with one spare slot in Trainer2, the terminator may never be
        // the area's last slot.
        ASSERT_LE(slot, area.last_slot - catalogue.spare_slots) << "terminator inside the area";
        catalogue.check_rows(slots, area.first_slot, slot, parameters);
        EXPECT_GE(slot - area.first_slot, 3);
        EXPECT_LE(half_beats, 18) << "at most 9 beats";
        EXPECT_EQ(slots[slot - 1].duration, parameters.tempo) << "the last note is a beat note";
        // Sentinel 9999 outside the area means no writer strayed into the other area.
        for (int s = 1; s <= slots.size(); ++s) {
            if (s < area.first_slot || s > area.last_slot) {
                EXPECT_EQ(slots[s].pos_x, 9999) << "the other area is untouched, slot " << s;
            }
        }
        // The last matching filled_up_to entry wins; without one, the terminator slot counts as
        // the last slot written.
        int last_written = slot;
        for (const auto& [filled_task, last_filled] : catalogue.filled_up_to) {
            last_written = filled_task == task ? last_filled : last_written;
        }
        for (int s = last_written + 1; s <= area.last_slot; ++s) {
            EXPECT_EQ(slots[s].pitch, 99) << "nothing written after the terminator, slot " << s;
        }
    }
}

// Tasks 36 and 55 go to writer a, and 35 and 0 to writer b; nothing may appear, so a must ignore
// 36 to 55 and b must ignore 0 to 35, checked at both edges of the split.
TEST_P(TaskCatalogueTest, EachGeneratorWritesOnlyItsOwnRange) {
    fill_with_sentinels(slots);
    catalogue.write_task_a(36, slots, parameters, grid);
    catalogue.write_task_b(35, slots, parameters, grid);
    catalogue.write_task_b(0, slots, parameters, grid);
    catalogue.write_task_a(55, slots, parameters, grid);
    for (int s = 1; s <= slots.size(); ++s) {
        EXPECT_EQ(slots[s].pos_x, 9999) << s;
    }
}

// Tasks 0 to 55 make up the catalogue; this covers the numbers just outside it, a negative one and
// both int extremes, and checks every field.
TEST_P(TaskCatalogueTest, ATaskNumberOutsideTheCatalogueWritesNothing) {
    for (const int task :
         {-1, 56, 57, -56, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(task);
        fill_with_sentinels(slots);
        catalogue.write_task_a(task, slots, parameters, grid);
        catalogue.write_task_b(task, slots, parameters, grid);
        for (int s = 1; s <= slots.size(); ++s) {
            EXPECT_EQ(slots[s].pos_x, 9999) << s;
            EXPECT_EQ(slots[s].pos_y, 9999) << s;
            EXPECT_EQ(slots[s].shape, 99) << s;
            EXPECT_EQ(slots[s].pitch, 99) << s;
            EXPECT_EQ(slots[s].duration, 99.0) << s;
        }
    }
}

// E.g. Trainer1 at height 1050: the top of row 72 becomes 72 × 1050 / 600 = 126.
TEST_P(TaskCatalogueTest, PositionsFollowTheScaledGrid) {
    const LayoutGrid scaled = catalogue.grid(catalogue.scaled_height);
    catalogue.write_task(catalogue.scaled_task, slots, parameters, scaled);
    for (const ScaledFigure& figure : catalogue.scaled) {
        const Tomapaneli& t = slots[figure.slot];
        EXPECT_EQ(figure.top ? t.pos_y : t.pos_x, figure.value)
            << "slot " << figure.slot << (figure.top ? " top" : " left");
    }
}

// Parameters are read when a task is written; slots already written keep their values until the
// task is written again.
TEST_P(TaskCatalogueTest, WrittenValuesStayWhenTempoOrSoundModeChangeLater) {
    const LaterChange& c = catalogue.later_change;
    catalogue.write_task(c.task, slots, parameters, grid);
    // The test expects set_tempo(400) to bring half-beat notes to 200 as well.
    parameters.set_tempo(400);
    parameters.midi_mode = false;
    parameters.MaaritaKorkeudet();
    EXPECT_DOUBLE_EQ(slots[c.beat_slot].duration, 1000);
    EXPECT_DOUBLE_EQ(slots[c.half_slot].duration, 500);
    EXPECT_EQ(slots[c.beat_slot].pitch, c.midi_pitch);

    catalogue.write_task(c.task, slots, parameters, grid);
    EXPECT_DOUBLE_EQ(slots[c.beat_slot].duration, 400);
    EXPECT_DOUBLE_EQ(slots[c.half_slot].duration, 200);
    EXPECT_EQ(slots[c.beat_slot].pitch, c.wav_pitch);
}

// Each instance is named after its catalogue, so failures read as Trainer1 or Trainer2.
INSTANTIATE_TEST_SUITE_P(BothPrograms, TaskCatalogueTest, ::testing::Values(&k_trainer1, &k_trainer2),
                         [](const auto& info) { return std::string(info.param->name); });

} // namespace
} // namespace klangor
