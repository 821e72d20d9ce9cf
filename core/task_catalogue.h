#pragma once

#include "core/exercise_parameters.h"
#include "core/layout_grid.h"
#include "core/note_slots.h"
#include "core/pattern_notation.h"
#include "core/pattern_writer.h"

#include <array>
#include <cstddef>

namespace klangor {

// Slots that a task fills after its terminator: the articulation preview's leftovers.
struct FillerSlots {
    int task = -1; // -1: unused entry
    int first_slot = 0;
    int last_slot = 0;
};

// A trainer's fixed catalogue of N patterns, written by two generators: `write_task_a` holds tasks
// 0..last_task_a, `write_task_b` the rest. A number a generator does not hold, inside or outside the
// catalogue, writes nothing, so the slots keep the pattern they had. GUI thread only.
template <std::size_t N> class TaskCatalogue {
public:
    using FirstSlotOf = int (*)(int task);
    static constexpr std::size_t k_max_fillers = 2;

    constexpr TaskCatalogue(const std::array<CataloguePattern, N>& patterns, int last_task_a,
                            FirstSlotOf first_slot_of, std::array<FillerSlots, k_max_fillers> fillers)
        : patterns_(patterns), last_task_a_(last_task_a), first_slot_of_(first_slot_of), fillers_(fillers) {}

    static constexpr int task_count() { return static_cast<int>(N); }
    static constexpr bool in_catalogue(int task) { return task >= 0 && task < task_count(); }

    // The pattern of a task of the catalogue.
    constexpr const CataloguePattern& pattern(int task) const {
        return patterns_.at(static_cast<std::size_t>(task));
    }

    // Writes `task` when it is one of 0..last_task_a; returns whether it wrote.
    bool write_task_a(int task, NoteSlots& slots, const ExerciseParameters& parameters,
                      const LayoutGrid& grid) const {
        return write_if(in_catalogue(task) && task <= last_task_a_, task, slots, parameters, grid);
    }

    // Writes `task` when it is one of last_task_a + 1 .. N - 1; returns whether it wrote.
    bool write_task_b(int task, NoteSlots& slots, const ExerciseParameters& parameters,
                      const LayoutGrid& grid) const {
        return write_if(in_catalogue(task) && task > last_task_a_, task, slots, parameters, grid);
    }

private:
    bool write_if(bool holds, int task, NoteSlots& slots, const ExerciseParameters& parameters,
                  const LayoutGrid& grid) const {
        if (!holds) {
            return false;
        }
        write_pattern(slots, first_slot_of_(task), pattern(task), parameters, grid);
        for (const FillerSlots& filler : fillers_) {
            if (filler.task == task) {
                for (int slot = filler.first_slot; slot <= filler.last_slot; ++slot) {
                    write_filler(slots, slot, parameters);
                }
            }
        }
        return true;
    }

    std::array<CataloguePattern, N> patterns_;
    int last_task_a_;
    FirstSlotOf first_slot_of_;
    std::array<FillerSlots, k_max_fillers> fillers_;
};

} // namespace klangor
