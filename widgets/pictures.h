#pragma once

#include <QPixmap>

namespace klangor::pictures {

// The settings panel's pictures, drawn in code at their bitmap size; widgets stretch them.
QPixmap snail();       // 62 x 39: slow
QPixmap hare();        // 74 x 45: fast
QPixmap blue_bars();   // 135 x 27: six blue bars of growing width on silver
QPixmap smiley();      // 18 x 20: lime face, black outline, eyes and smile on silver
QPixmap green_arrow(); // 54 x 41: lime arrow pointing right with a black outline, on transparent

} // namespace klangor::pictures
