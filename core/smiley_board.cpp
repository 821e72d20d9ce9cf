/*
 * Places each new smiley after the last one in rows, starting a new row and then a fresh board
 * when space runs out.
 */
#include "core/smiley_board.h"

namespace klangor {

void SmileyBoard::piirranaama() {
    const std::int32_t x = smiley_x_;
    const std::int32_t y = smiley_y_;
    // A smiley placed at the top left starts a fresh board, dropping all earlier smileys.
    if (x == 0 && y == 0) {
        smileys_.clear();
    }
    smileys_.push_back({x, y});
    // With width 201 the limit is 167: x runs 0, 17, … 170, eleven smileys, then wraps.
    if (x <= width_ - 34) {
        smiley_x_ = x + 17;
    } else {
        smiley_x_ = 0;
        smiley_y_ = y < height_ - 42 ? y + 22 : 0;
    }
}

void SmileyBoard::clear() {
    smileys_.clear();
    smiley_x_ = 0;
    smiley_y_ = 0;
}

} // namespace klangor
