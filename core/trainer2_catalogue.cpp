/*
 * Builds trainer 2's task catalogue at compile time from the handbook table and serves its
 * patterns and slot writes. Every line starts at slot 1, and the level column maps each level of a
 * many-level pattern to its own row, so notation::parse_level_rows reads it as it stands.
 * k_default_row covers whatever a column does not name. Tasks 0 to 21 name no level, 22 to 40 give
 * a map, and 41 to 55 write only L and S. The parsed patterns, the A/B split at k_last_task_a and
 * the preview entries, of which only task 0's is filled, form one constexpr TaskCatalogue that the
 * three public functions forward to.
 */
#include "core/trainer2_catalogue.h"

#include "core/task_catalogue.h"

#include <cassert>

namespace klangor::trainer2 {
namespace {

// Row 192 appears in every level map of the table, and in each map a higher level gets a smaller
// row, 40 apart per rank rather than per level difference. E.g. task 25's "1→192, 3→152" sets
// levels 1 and 3 one step apart, although level 2 is skipped, while task 36 runs 232, 192, 152 and
// 112 for levels 1 to 4.
constexpr int k_default_row = 192;

// The table as printed for the adults' handbook: task, slots of its notes, the row of each level
// where a pattern has more than one ("–" otherwise), notes. Rests, loud and soft tones and the
// single level of a one-level pattern stand in row 192.
constexpr std::array<CatalogueLine, k_task_count> k_lines{{
    CatalogueLine{0, 1, 3, "–", "1:1 3:1 5:1"},
    CatalogueLine{1, 1, 4, "–", "1:4 3:4 5:4 7:4"},
    CatalogueLine{2, 1, 7, "–", "1:3 3:3 5:3 7:R 9:3 11:3 13:3"},
    CatalogueLine{3, 1, 9, "–", "1:5 3:5 5:5 7:5 9:R 11:5 13:5 15:5 17:5"},
    CatalogueLine{4, 1, 5, "–", "1:2 3:2½ 4:2½ 5:2 7:2"},
    CatalogueLine{5, 1, 10, "–", "1:1 3:1½ 4:1½ 5:1 7:1 9:1 11:1½ 12:1½ 13:1 15:1"},
    CatalogueLine{6, 1, 4, "–", "1:2½ 2:2½ 3:2 5:2"},
    CatalogueLine{7, 1, 4, "–", "1:6 3:6½ 4:6½ 5:6"},
    CatalogueLine{8, 1, 10, "–", "1:3 3:3½ 4:3½ 5:3 7:3 9:3 11:3 13:3½ 14:3½ 15:3"},
    CatalogueLine{9, 1, 10, "–", "1:5 3:5 5:5½ 6:5½ 7:5 9:5 11:5 13:5½ 14:5½ 15:5"},
    CatalogueLine{10, 1, 10, "–", "1:4 3:4 5:4½ 6:4½ 7:4 9:4 11:4½ 12:4½ 13:4 15:4"},
    CatalogueLine{11, 1, 5, "–", "1:6 3:6 5:6½ 6:6½ 7:6"},
    CatalogueLine{12, 1, 9, "–", "1:3½ 2:3½ 3:3 5:3 7:R 9:3½ 10:3½ 11:3 13:3"},
    CatalogueLine{13, 1, 10, "–", "1:5½ 2:5½ 3:5 5:5 7:5 9:5½ 10:5½ 11:5 13:5 15:5"},
    CatalogueLine{14, 1, 8, "–", "1:3½ 2:3½ 3:3 5:3 7:3½ 8:3½ 9:3 11:3"},
    CatalogueLine{15, 1, 8, "–", "1:1 3:1½ 4:1½ 5:1 7:1 9:1½ 10:1½ 11:1"},
    CatalogueLine{16, 1, 9, "–", "1:4 3:4½ 4:4½ 5:4 7:R 9:4 11:4½ 12:4½ 13:4"},
    CatalogueLine{17, 1, 11, "–", "1:2 3:2½ 4:2½ 5:2 7:2 9:R 11:2 13:2½ 14:2½ 15:2 17:2"},
    CatalogueLine{18, 1, 11, "–", "1:5 3:5 5:5½ 6:5½ 7:5 9:R 11:5 13:5 15:5½ 16:5½ 17:5"},
    CatalogueLine{19, 1, 11, "–", "1:1 3:1½ 4:1½ 5:1 7:1 9:R 11:1 13:1 15:1½ 16:1½ 17:1"},
    CatalogueLine{20, 1, 11, "–", "1:5 3:5 5:5½ 6:5½ 7:5 9:R 11:5 13:5½ 14:5½ 15:5 17:5"},
    CatalogueLine{21, 1, 11, "–", "1:3½ 2:3½ 3:3 5:3 7:3 9:R 11:3½ 12:3½ 13:3 15:3 17:3"},
    CatalogueLine{22, 1, 3, "2→192, 4→152", "1:2 3:4 5:4"},
    CatalogueLine{23, 1, 3, "3→232, 4→192, 5→152", "1:3 3:4 5:5"},
    CatalogueLine{24, 1, 4, "5→192, 6→152", "1:6 3:5 5:5 7:5"},
    CatalogueLine{25, 1, 4, "1→192, 3→152", "1:1 3:3 5:1 7:1"},
    CatalogueLine{26, 1, 4, "4→192, 5→152", "1:5 3:5 5:4 7:5"},
    CatalogueLine{27, 1, 4, "3→232, 4→192, 5→152, 6→112", "1:6 3:5 5:4 7:3"},
    CatalogueLine{28, 1, 6, "1→192, 3→152", "1:1 3:3 5:3 7:1 9:3 11:3"},
    CatalogueLine{29, 1, 6, "2→232, 3→192, 4→152", "1:4 3:3 5:2 7:4 9:3 11:2"},
    CatalogueLine{30, 1, 6, "5→192, 6→152", "1:6 3:5 5:6 7:6 9:5 11:6"},
    CatalogueLine{31, 1, 7, "1→192, 2→152", "1:2 3:1 5:1 7:R 9:2 11:1 13:1"},
    CatalogueLine{32, 1, 7, "3→192, 5→152", "1:3 3:5 5:3 7:R 9:3 11:5 13:3"},
    CatalogueLine{33, 1, 8, "3→192, 4→152", "1:4 3:3 5:3 7:3 9:4 11:3 13:3 15:3"},
    CatalogueLine{34, 1, 8, "2→192, 3→152", "1:2 3:3 5:2 7:2 9:2 11:3 13:2 15:2"},
    CatalogueLine{35, 1, 8, "2→192, 5→152", "1:2 3:2 5:5 7:2 9:2 11:5 13:2 15:2"},
    CatalogueLine{36, 1, 8, "1→232, 2→192, 3→152, 4→112", "1:1 3:2 5:3 7:4 9:1 11:2 13:3 15:4"},
    CatalogueLine{37, 1, 9, "3→192, 5→152", "1:3 3:5 5:5 7:5 9:R 11:3 13:5 15:5 17:5"},
    CatalogueLine{38, 1, 9, "2→192, 4→152", "1:4 3:2 5:4 7:4 9:R 11:4 13:2 15:4 17:4"},
    CatalogueLine{39, 1, 9, "4→192, 6→152", "1:4 3:6 5:4 7:4 9:R 11:4 13:4 15:6 17:4"},
    CatalogueLine{40, 1, 9, "2→192, 4→152", "1:4 3:4 5:2 7:4 9:R 11:4 13:2 15:4 17:4"},
    CatalogueLine{41, 1, 3, "–", "1:L 3:S 5:S"},
    CatalogueLine{42, 1, 3, "–", "1:S 3:L 5:S"},
    CatalogueLine{43, 1, 4, "–", "1:L 3:S 5:S 7:S"},
    CatalogueLine{44, 1, 4, "–", "1:S 3:L 5:S 7:S"},
    CatalogueLine{45, 1, 4, "–", "1:S 3:S 5:L 7:S"},
    CatalogueLine{46, 1, 6, "–", "1:L 3:S 5:S 7:L 9:S 11:S"},
    CatalogueLine{47, 1, 6, "–", "1:S 3:L 5:S 7:S 9:L 11:S"},
    CatalogueLine{48, 1, 7, "–", "1:L 3:S 5:S 7:R 9:L 11:S 13:S"},
    CatalogueLine{49, 1, 7, "–", "1:S 3:L 5:S 7:R 9:S 11:L 13:S"},
    CatalogueLine{50, 1, 8, "–", "1:L 3:S 5:S 7:S 9:L 11:S 13:S 15:S"},
    CatalogueLine{51, 1, 9, "–", "1:L 3:S 5:S 7:S 9:R 11:L 13:S 15:S 17:S"},
    CatalogueLine{52, 1, 9, "–", "1:S 3:L 5:S 7:S 9:R 11:S 13:L 15:S 17:S"},
    CatalogueLine{53, 1, 9, "–", "1:S 3:S 5:L 7:S 9:R 11:S 13:S 15:L 17:S"},
    CatalogueLine{54, 1, 9, "–", "1:S 3:L 5:S 7:S 9:R 11:S 13:S 15:L 17:S"},
    CatalogueLine{55, 1, 9, "–", "1:S 3:S 5:L 7:S 9:R 11:S 13:L 15:S 17:S"},
}};

// Task 0 also serves as the articulation preview and leaves filler notes after its end.
constexpr TaskCatalogue<k_task_count> k_catalogue(notation::parse_catalogue(
                                                      k_lines, [](int task) { return first_slot_of(task); },
                                                      notation::parse_level_rows, k_default_row),
                                                  k_last_task_a, [](int task) { return first_slot_of(task); },
                                                  {{{0, 4, 10}, {}}});

} // namespace

const CataloguePattern& task_pattern(int task) {
    // Only debug builds check the range; with NDEBUG, a number outside 0..55 goes to
    // k_catalogue.pattern unchecked.
    assert(task >= 0 && task < k_task_count);
    return k_catalogue.pattern(task);
}

void write_task_a(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid) {
    // Forwards unchanged; where set A ends is fixed by the k_last_task_a given to the catalogue
    // when it was built, so this call adds no check of its own.
    k_catalogue.write_task_a(current_task, slots, parameters, grid);
}

void write_task_b(int current_task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid) {
    // Same forwarding for set B; both writers use the one constant catalogue, so the only state
    // they change is the NoteSlots passed in.
    k_catalogue.write_task_b(current_task, slots, parameters, grid);
}

} // namespace klangor::trainer2
