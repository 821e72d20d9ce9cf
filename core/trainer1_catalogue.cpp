/*
 * Builds trainer 1's task catalogue at compile time from the handbook table and serves its
 * patterns and slot writes. notation::parse_catalogue reads each line and places its notes from
 * first_slot_of: slot 1 for the upper task of a pair, slot 21 for the lower, which matches each
 * line's first slot. Rows come from level_in_upper_row for a named level and from k_default_row
 * for the rest. The parsed patterns, the set A/B split at k_last_task_a and the preview entries
 * form one constexpr TaskCatalogue. The three public functions only forward to it, and since it is
 * constant, every write lands in the NoteSlots passed in.
 */
#include "core/trainer1_catalogue.h"

#include "core/task_catalogue.h"

#include <cassert>

namespace klangor::trainer1 {
namespace {

// Trainer 1 uses just these two rows. Tasks 0 to 15 and 44 to 55 name no level and keep every note
// in k_default_row. Tasks 16 to 43 each name one level, which is raised to k_upper_row; e.g. tasks
// 16 and 17 both raise level 4, in one note versus two.
constexpr int k_upper_row = 42;
constexpr int k_default_row = 72;

// The table as printed for the adults' handbook: task, slots of its notes, the level drawn in the
// upper row 42 ("–" when the pattern has one level), notes. Every other note stands in row 72.
constexpr std::array<CatalogueLine, k_task_count> k_lines{{
    CatalogueLine{0, 1, 3, "–", "1:1 3:1 5:1"},
    CatalogueLine{1, 21, 24, "–", "1:1 3:1 5:1 7:1"},
    CatalogueLine{2, 1, 7, "–", "1:3 3:3 5:3 7:R 9:3 11:3 13:3"},
    CatalogueLine{3, 21, 29, "–", "1:3 3:3 5:3 7:3 9:R 11:3 13:3 15:3 17:3"},
    CatalogueLine{4, 1, 8, "–", "1:5 3:5 5:5 7:R 9:5 11:5 13:5 15:5"},
    CatalogueLine{5, 21, 28, "–", "1:5 3:5 5:5 7:5 9:R 11:5 13:5 15:5"},
    CatalogueLine{6, 1, 4, "–", "1:2 3:2½ 4:2½ 5:2"},
    CatalogueLine{7, 21, 24, "–", "1:2½ 2:2½ 3:2 5:2"},
    CatalogueLine{8, 1, 5, "–", "1:6 3:6½ 4:6½ 5:6 7:6"},
    CatalogueLine{9, 21, 25, "–", "1:6 3:6 5:6½ 6:6½ 7:6"},
    CatalogueLine{10, 1, 9, "–", "1:4 3:4½ 4:4½ 5:4 7:R 9:4 11:4½ 12:4½ 13:4"},
    CatalogueLine{11, 21, 29, "–", "1:4½ 2:4½ 3:4 5:4 7:R 9:4½ 10:4½ 11:4 13:4"},
    CatalogueLine{12, 1, 8, "–", "1:1½ 2:1½ 3:1 5:1 7:1½ 8:1½ 9:1 11:1"},
    CatalogueLine{13, 21, 30, "–", "1:1½ 2:1½ 3:1 5:1 7:1 9:1½ 10:1½ 11:1 13:1 15:1"},
    CatalogueLine{14, 1, 11, "–", "1:3 3:3½ 4:3½ 5:3 7:3 9:R 11:3 13:3 15:3½ 16:3½ 17:3"},
    CatalogueLine{15, 21, 31, "–", "1:3 3:3 5:3½ 6:3½ 7:3 9:R 11:3 13:3½ 14:3½ 15:3 17:3"},
    CatalogueLine{16, 1, 3, "4", "1:4 3:2 5:2"},
    CatalogueLine{17, 21, 23, "4", "1:4 3:4 5:2"},
    CatalogueLine{18, 1, 4, "5", "1:5 3:5 5:1 7:5"},
    CatalogueLine{19, 21, 24, "5", "1:5 3:1 5:5 7:5"},
    CatalogueLine{20, 1, 7, "6", "1:5 3:5 5:6 7:R 9:6 11:5 13:5"},
    CatalogueLine{21, 21, 27, "6", "1:5 3:5 5:6 7:R 9:5 11:5 13:6"},
    CatalogueLine{22, 1, 9, "4", "1:2 3:4 5:2 7:2 9:R 11:2 13:2 15:4 17:2"},
    CatalogueLine{23, 21, 29, "4", "1:2 3:2 5:4 7:2 9:R 11:2 13:4 15:2 17:2"},
    CatalogueLine{24, 1, 4, "5", "1:3 3:5 5:5 7:3"},
    CatalogueLine{25, 21, 24, "5", "1:3 3:3 5:5 7:3"},
    CatalogueLine{26, 1, 9, "5", "1:5 3:4 5:5 7:5 9:R 11:5 13:5 15:4 17:5"},
    CatalogueLine{27, 21, 29, "5", "1:5 3:4 5:5 7:5 9:R 11:5 13:4 15:5 17:5"},
    CatalogueLine{28, 1, 7, "4", "1:4 3:3 5:3 7:R 9:4 11:3 13:3"},
    CatalogueLine{29, 21, 27, "4", "1:4 3:3 5:3 7:R 9:3 11:4 13:3"},
    CatalogueLine{30, 1, 6, "6", "1:6 3:5 5:5 7:6 9:5 11:5"},
    CatalogueLine{31, 21, 26, "6", "1:6 3:5 5:5 7:5 9:6 11:5"},
    CatalogueLine{32, 1, 9, "3", "1:1 3:3 5:3 7:3 9:R 11:3 13:1 15:3 17:3"},
    CatalogueLine{33, 21, 29, "3", "1:1 3:3 5:3 7:3 9:R 11:1 13:3 15:3 17:3"},
    CatalogueLine{34, 1, 8, "6", "1:3 3:6 5:6 7:6 9:3 11:6 13:6 15:6"},
    CatalogueLine{35, 21, 28, "6", "1:3 3:6 5:6 7:6 9:6 11:3 13:6 15:6"},
    CatalogueLine{36, 1, 6, "4", "1:4 3:2 5:2 7:4 9:2 11:2"},
    CatalogueLine{37, 21, 26, "4", "1:4 3:2 5:2 7:4 9:4 11:2"},
    CatalogueLine{38, 1, 8, "6", "1:5 3:6 5:6 7:6 9:5 11:5 13:6 15:6"},
    CatalogueLine{39, 21, 28, "6", "1:5 3:6 5:6 7:6 9:5 11:6 13:6 15:6"},
    CatalogueLine{40, 1, 7, "6", "1:1 3:6 5:6 7:R 9:1 11:1 13:6"},
    CatalogueLine{41, 21, 27, "6", "1:1 3:6 5:6 7:R 9:1 11:6 13:6"},
    CatalogueLine{42, 1, 9, "4", "1:4 3:1 5:1 7:1 9:R 11:4 13:1 15:1 17:1"},
    CatalogueLine{43, 21, 29, "4", "1:4 3:1 5:1 7:1 9:R 11:4 13:4 15:1 17:1"},
    CatalogueLine{44, 1, 3, "–", "1:L 3:S 5:S"},
    CatalogueLine{45, 21, 24, "–", "1:L 3:S 5:S 7:S"},
    CatalogueLine{46, 1, 3, "–", "1:S 3:S 5:L"},
    CatalogueLine{47, 21, 23, "–", "1:L 3:S 5:S"},
    CatalogueLine{48, 1, 4, "–", "1:L 3:S 5:S 7:S"},
    CatalogueLine{49, 21, 24, "–", "1:S 3:S 5:S 7:L"},
    CatalogueLine{50, 1, 6, "–", "1:L 3:S 5:S 7:S 9:L 11:S"},
    CatalogueLine{51, 21, 26, "–", "1:L 3:S 5:S 7:L 9:S 11:S"},
    CatalogueLine{52, 1, 8, "–", "1:L 3:S 5:S 7:S 9:L 11:S 13:S 15:S"},
    CatalogueLine{53, 21, 28, "–", "1:L 3:S 5:S 7:L 9:S 11:S 13:S 15:S"},
    CatalogueLine{54, 1, 4, "–", "1:S 3:L 5:S 7:S"},
    CatalogueLine{55, 21, 24, "–", "1:L 3:S 5:S 7:S"},
}};

// Turns a line's level column into the LevelRows that parse_catalogue uses. For "4", rows[4]
// becomes k_upper_row and every other entry stays value-initialised at 0. For notation::k_none the
// result is all zeros.
constexpr notation::LevelRows level_in_upper_row(std::string_view text) {
    notation::LevelRows rows{};
    if (text != notation::k_none) {
        std::size_t at = 0;
        // Only the first number is read, starting at position 0; every level column in this table
        // holds at most one number.
        rows.at(static_cast<std::size_t>(notation::read_number(text, at))) = k_upper_row;
    }
    return rows;
}

// Tasks 0 and 1 also serve as the articulation preview and leave filler notes after their end.
constexpr TaskCatalogue<k_task_count>
    k_catalogue(notation::parse_catalogue(
                    k_lines, [](int task) { return first_slot_of(task); }, level_in_upper_row, k_default_row),
                k_last_task_a, [](int task) { return first_slot_of(task); }, {{{0, 4, 10}, {1, 25, 25}}});

} // namespace

const CataloguePattern& task_pattern(int task) {
    // Only debug builds check the range; with NDEBUG, a number outside 0..55 reaches
    // k_catalogue.pattern unchecked.
    assert(task >= 0 && task < k_task_count);
    return k_catalogue.pattern(task);
}

void write_task_a(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid) {
    // Forwards unchanged; which tasks count as set A is fixed by the k_last_task_a given to the
    // catalogue, not checked here.
    k_catalogue.write_task_a(current_task, slots, parameters, grid);
}

void write_task_b(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid) {
    // Same forwarding for set B, the tasks after k_last_task_a; both writers share the one
    // constant catalogue.
    k_catalogue.write_task_b(current_task, slots, parameters, grid);
}

} // namespace klangor::trainer1
