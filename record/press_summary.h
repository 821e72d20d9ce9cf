#pragma once

#include "record/record_types.h"

#include <optional>
#include <vector>

namespace klangor {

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
