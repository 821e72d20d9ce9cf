#pragma once

#include "core/colour.h"

#include <cstdint>

namespace klangor {

// Shapes a note rectangle is drawn in.
namespace shapes {
constexpr std::int32_t normal = 1;
constexpr std::int32_t narrow = 2;
constexpr std::int32_t tall = 3;
} // namespace shapes

// One note rectangle: the note it stands for and how it is shown. Plain state; the view paints it.
struct Tomapaneli {
    // The note, written by a task catalogue.
    std::int32_t pos_x = 0; // left edge in pixels within its area; 0 in the slot after a pattern ends it
    std::int32_t pos_y = 0; // top edge in pixels within its area
    std::int32_t shape = 0; // shapes::normal, narrow or tall; any other value keeps the size
    std::int32_t pitch = 0; // a pitch code or a pitch level
    double duration = 0.0;  // ms from the start of this note to the start of the next

    // The panel as shown.
    std::int32_t left = 10;
    std::int32_t top = 10;
    std::int32_t width = 51;
    std::int32_t height = 21;
    Colour colour = colours::yellow;
    bool visible = false;
};

} // namespace klangor
