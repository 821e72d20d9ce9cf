#pragma once

#include <cmath>
#include <cstdint>

namespace klangor {

// The exercise's rounding: to the nearest integer, a tie going to the even neighbour (31.5 -> 32, 30.5 ->
// 30).
inline std::int32_t round_half_even(double value) {
    return static_cast<std::int32_t>(std::nearbyint(value)); // default rounding mode is to-nearest-even
}

// The window scaling's rounding: to the nearest integer, a tie going away from zero (0.5 -> 1, -0.5 -> -1).
inline std::int32_t round_half_away(double value) {
    return static_cast<std::int32_t>(std::round(value));
}

} // namespace klangor
