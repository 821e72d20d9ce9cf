#pragma once

#include <cstdint>
#include <string>

namespace klangor {

// The child's score and the texts of the two score fields. GUI thread only.
struct Score {
    std::int32_t correct_count = 0;
    std::int32_t answer_count = 0;
    std::string correct_text;    // Edit1
    std::string percentage_text; // Edit2

    // Counts one answer and shows the score.
    void count_answer(bool correct);
    // Shows "  <correct>" and "<percentage> %", the percentage rounded half to even (1 of 8 -> 12).
    void show();
    // Zero counts; both fields show a single space.
    void reset();
};

} // namespace klangor
