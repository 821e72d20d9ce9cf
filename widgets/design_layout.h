#pragma once

#include "core/window_scaling.h"

#include <QFont>

#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace klangor {

// One row of a window's layout table.
struct ControlPlace {
    std::string_view name;   // the control's object name
    std::string_view parent; // its parent's object name; empty for the window's client area
    Rect bounds;             // design pixels for a screen 600 pixels high, relative to the parent
};

// Places every control of `table` that lies under `client` at its bounds scaled to `screen_height`
// (each edge scaled, halves away from zero), and stacks siblings in table order, later ones on top.
// Returns the rows whose control was not found under the parent named. GUI thread only.
std::vector<std::string> place_controls(QWidget& client, std::span<const ControlPlace> table,
                                        int screen_height);

// The programs' bold sans-serif font at `design_pixels` high on a 600-pixel screen, scaled.
QFont design_font(int design_pixels, int screen_height);

// The bounds of row `name` in `table`, or an empty rectangle.
Rect design_bounds(std::span<const ControlPlace> table, std::string_view name);

} // namespace klangor
