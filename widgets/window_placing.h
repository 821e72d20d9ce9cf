#pragma once

#include "core/window_scaling.h"
#include "widgets/design_layout.h"

#include <span>

class QWidget;

namespace klangor {

// Where a trainer's window goes on the screen and how large it is drawn. GUI thread only.

// Gives `window` the size of `design` scaled to `screen_height`, made smaller where it would not fit the
// screen's work area together with the window's frame, and centres it there.
void centre_at_design_size(QWidget& window, const Rect& design, int screen_height);

// Maximises `window`; without a window manager its geometry covers the screen all the same.
void maximise_window(QWidget& window);

// The right and bottom edges of the controls placed directly in the client area, in design pixels.
Extent layout_extent(std::span<const ControlPlace> layout);

// The height to scale a window by on the primary screen: the screen's height, unless the window would
// be wider than the screen or its layout taller than the client area a maximised window is given there
// (a desktop's panels, the title bar and the menu bar take their share). Finding that area shows an
// empty stand-in window for a moment. 600 without a screen.
int window_scaling_height(Rect window_design, std::span<const ControlPlace> layout, int font_design_pixels);

} // namespace klangor
