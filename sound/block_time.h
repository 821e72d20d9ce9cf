#pragma once

#include <cstdint>

namespace klangor {

// When the first frame of a block reaches the listener, in clock milliseconds: base_ms + offset_ms.
// Split in two so 32-bit wrap-around of the clock stays exact while the fraction keeps sub-ms precision.
// Plain value, any thread.
struct BlockTime {
    std::uint32_t base_ms = 0;
    double offset_ms = 0.0; // 0 <= offset_ms < 1

    // The time `elapsed_ms` (may be large or negative) after `origin_ms`.
    static BlockTime after(std::uint32_t origin_ms, double elapsed_ms);
};

} // namespace klangor
