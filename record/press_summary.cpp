/*
 * Classifies trainer 2 presses and tallies them, collecting the offset of every press made in
 * order to find their median.
 */
#include "record/press_summary.h"

#include <algorithm>

namespace klangor {

PressKind press_kind(const Attempt& attempt) {
    if (!attempt.offset_ms) {
        return PressKind::none;
    }
    if (attempt.correct) {
        return PressKind::on_time;
    }
    // A miss compares its offset with the window's opening, taken as 0 when absent: offset 120
    // against an opening of 150 is early, 200 is late.
    return *attempt.offset_ms <= attempt.window_open_ms.value_or(0.0) ? PressKind::early : PressKind::late;
}

PressSummary summarise_presses(const std::vector<AttemptRow>& attempts) {
    PressSummary summary;
    std::vector<double> offsets;
    for (const AttemptRow& row : attempts) {
        if (row.program != Program::klangor2) {
            continue;
        }
        switch (press_kind(row.attempt)) {
        case PressKind::none:
            ++summary.none;
            // continue, not break: an attempt without a press has no offset to add to the median.
            continue;
        case PressKind::on_time:
            ++summary.on_time;
            break;
        case PressKind::early:
            ++summary.early;
            break;
        case PressKind::late:
            ++summary.late;
            break;
        }
        offsets.push_back(*row.attempt.offset_ms);
    }
    if (!offsets.empty()) {
        const std::size_t half = offsets.size() / 2;
        std::nth_element(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(half), offsets.end());
        double median = offsets[half];
        // For an even count, the element at half is averaged with the largest one below it, which
        // nth_element has left in the lower part: offsets -10, 20, 30, 50 give (30 + 20) / 2 = 25.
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
