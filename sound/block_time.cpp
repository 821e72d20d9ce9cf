#include "sound/block_time.h"

#include <cmath>

namespace klangor {

BlockTime BlockTime::after(std::uint32_t origin_ms, double elapsed_ms) {
    const double whole_ms = std::floor(elapsed_ms);
    // Whole milliseconds wrap with the 32-bit clock; the fraction stays in offset_ms.
    const auto whole = static_cast<std::int64_t>(whole_ms);
    return BlockTime{origin_ms + static_cast<std::uint32_t>(whole), elapsed_ms - whole_ms};
}

} // namespace klangor
