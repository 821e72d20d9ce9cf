#pragma once

#include <array>
#include <cstdint>

namespace klangor {

// A 24-bit colour written 0xBBGGRR: blue in the high byte, red in the low byte.
using Colour = std::uint32_t;

constexpr int colour_red(Colour c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int colour_green(Colour c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int colour_blue(Colour c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

namespace colours {
constexpr Colour navy = 0x800000;
constexpr Colour blue = 0xFF0000;
constexpr Colour lime = 0x00FF00;
constexpr Colour yellow = 0x00FFFF;
constexpr Colour purple = 0x800080;
constexpr Colour fuchsia = 0xFF00FF;
constexpr Colour green = 0x008000;
constexpr Colour orange = 0x0080FF;
constexpr Colour silver = 0xC0C0C0;
constexpr Colour white = 0xFFFFFF;
constexpr Colour black = 0x000000;
} // namespace colours

// One of the four colour schemes the adult picks with a swatch.
struct ColourScheme {
    Colour swatch;
    Colour background; // window at rest
    Colour flash;      // window after a good answer
    Colour note;       // note rectangles
    Colour highlight;  // a rectangle whose tone has started during a replay

    friend bool operator==(const ColourScheme&, const ColourScheme&) = default;
};

enum class SchemeId { navy = 0, purple = 1, green = 2, orange = 3 };

// The schemes in swatch order: navy, purple, green, orange.
constexpr std::array<ColourScheme, 4> colour_schemes{{
    {colours::navy, colours::navy, colours::blue, colours::lime, colours::yellow},
    {colours::purple, colours::purple, colours::fuchsia, colours::lime, colours::yellow},
    {colours::green, colours::green, colours::lime, colours::navy, colours::yellow},
    {colours::orange, colours::orange, colours::yellow, colours::blue, colours::lime},
}};

constexpr const ColourScheme& colour_scheme(SchemeId id) {
    return colour_schemes[static_cast<std::size_t>(id)];
}

} // namespace klangor
