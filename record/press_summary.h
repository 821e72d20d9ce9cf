#pragma once

#include "record/record_types.h"

#include <optional>
#include <vector>

namespace klangor {

enum class PressKind { on_time, early, late, none };

// Where one trainer 2 press fell: a hit is on time; a miss at or before the window's opening is early,
// any other miss late. Any thread.
PressKind press_kind(const Attempt& attempt);

// How trainer 2's presses of a session fell against their windows.
struct PressSummary {
    std::optional<double> median_offset_ms; // of every press made; empty without presses
    int on_time = 0;
    int early = 0; // at or before the window opened
    int late = 0;  // after it, yet not a hit
    int none = 0;  // no press at all
};

// Counts the trainer 2 attempts among `attempts`; others are skipped. Any thread.
PressSummary summarise_presses(const std::vector<AttemptRow>& attempts);

} // namespace klangor
