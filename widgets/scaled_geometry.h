#pragma once

#include "core/window_scaling.h"

#include <QWidget>

namespace klangor {

// Puts `widget` at its design place within its parent, scaled to the screen height.
inline void place_scaled(QWidget& widget, const Rect& design, int screen_height) {
    const Rect scaled = scale_rect(design, screen_height);
    widget.setGeometry(scaled.left, scaled.top, scaled.width, scaled.height);
}

} // namespace klangor
