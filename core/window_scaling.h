#pragma once

#include <algorithm>
#include <cstdint>

namespace klangor {

// Every layout value is designed for a screen this many pixels high.
constexpr int k_design_screen_height = 600;

// A rectangle in pixels, relative to its parent.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// A design coordinate scaled by screen_height / 600, a half rounded away from zero (exact integer maths).
constexpr std::int32_t scale_edge(std::int32_t design, int screen_height) {
    const std::int64_t numerator = static_cast<std::int64_t>(design) * screen_height;
    const std::int64_t half = k_design_screen_height / 2;
    const std::int64_t rounded = numerator >= 0 ? (numerator + half) / k_design_screen_height
                                                : -((-numerator + half) / k_design_screen_height);
    return static_cast<std::int32_t>(rounded);
}

// Scales a control's four edges, so sizes are differences of scaled edges: 20..71 at 768 gives 26..91,
// width 65.
constexpr Rect scale_rect(const Rect& design, int screen_height) {
    const std::int32_t left = scale_edge(design.left, screen_height);
    const std::int32_t top = scale_edge(design.top, screen_height);
    return Rect{left, top, scale_edge(design.left + design.width, screen_height) - left,
                scale_edge(design.top + design.height, screen_height) - top};
}

// The height to scale a window `design_width` wide by on a `screen_width` × `screen_height` screen: the
// screen's own height, unless the window would then be wider than the screen (a 5:4 or 4:3 screen cut
// off the right-hand controls); then the height at which it just fits.
constexpr int fitting_screen_height(int screen_width, int screen_height, int design_width) {
    const std::int64_t fitting =
        static_cast<std::int64_t>(screen_width) * k_design_screen_height / design_width;
    return static_cast<int>(std::min<std::int64_t>(screen_height, fitting));
}

// A width and a height in pixels.
struct Extent {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The largest height, at most `limit`, to scale by so that a layout reaching `design_extent` (its right
// and bottom edges on a 600-pixel screen) fits a client area of `client` pixels: a maximised window on a
// desktop has its panels, title bar and menu bar taken off the screen. Never below 1.
constexpr int fitting_layout_height(int limit, Extent client, Extent design_extent) {
    int height = limit;
    while (height > 1 && (scale_edge(design_extent.height, height) > client.height ||
                          scale_edge(design_extent.width, height) > client.width)) {
        --height;
    }
    return height;
}

// The room a window's frame takes on each side (title bar, borders), in pixels.
struct FrameMargins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Where a window that is not maximised goes: `wanted` (width and height of its inside) shrunk until it
// fits `work_area` (the screen less the desktop's panels) together with its `frame`, and centred there,
// frame included, so every edge can be reached. Returns the inside's rectangle.
constexpr Rect restored_geometry(Extent wanted, const Rect& work_area, const FrameMargins& frame) {
    const std::int32_t room_width = std::max(1, work_area.width - frame.left - frame.right);
    const std::int32_t room_height = std::max(1, work_area.height - frame.top - frame.bottom);
    const std::int32_t width = std::clamp(wanted.width, 1, room_width);
    const std::int32_t height = std::clamp(wanted.height, 1, room_height);
    const std::int32_t outer_width = width + frame.left + frame.right;
    const std::int32_t outer_height = height + frame.top + frame.bottom;
    const std::int32_t outer_left = work_area.left + std::max(0, (work_area.width - outer_width) / 2);
    const std::int32_t outer_top = work_area.top + std::max(0, (work_area.height - outer_height) / 2);
    return Rect{outer_left + frame.left, outer_top + frame.top, width, height};
}

} // namespace klangor
