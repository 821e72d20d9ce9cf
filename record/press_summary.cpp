#include "record/press_summary.h"

#include <algorithm>

namespace klangor {

PressSummary summarise_presses(const std::vector<AttemptRow>& attempts) {
    PressSummary summary;
    std::vector<double> offsets;
    for (const AttemptRow& row : attempts) {
        if (row.program != Program::klangor2) {
            continue;
        }
        const Attempt& a = row.attempt;
        if (!a.offset_ms) {
            ++summary.none;
            continue;
        }
        offsets.push_back(*a.offset_ms);
        if (a.correct) {
            ++summary.on_time;
        } else if (*a.offset_ms <= a.window_open_ms.value_or(0.0)) {
            ++summary.early;
        } else {
            ++summary.late;
        }
    }
    if (!offsets.empty()) {
        const std::size_t half = offsets.size() / 2;
        std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(half), offsets.end());
        double median = offsets[half];
        if (offsets.size() % 2 == 0) {
            median = (median + *std::max_element(offsets.begin(),
                                                 offsets.begin() + static_cast<std::ptrdiff_t>(half))) /
                     2.0;
        }
        summary.median_offset_ms = median;
    }
    return summary;
}

} // namespace klangor
