/*
 * Counts answers and rewrites the two score texts from the counts after each answer.
 */
#include "core/score.h"

#include "core/rounding.h"

namespace klangor {

void Score::count_answer(bool correct) {
    ++answer_count;
    if (correct) {
        ++correct_count;
    }
    show();
}

void Score::show() {
    correct_text = "  " + std::to_string(correct_count);
    // With no answers yet the percentage text keeps what it had.
    if (answer_count > 0) {
        const double share = static_cast<double>(correct_count) / answer_count;
        // One right of eight gives 12.5, which rounds to 12.
        percentage_text = std::to_string(round_half_even(share * 100.0)) + " %";
    }
}

void Score::reset() {
    correct_count = 0;
    answer_count = 0;
    correct_text = " ";
    percentage_text = " ";
}

} // namespace klangor
