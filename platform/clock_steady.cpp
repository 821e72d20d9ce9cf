#include "platform/clock_steady.h"

namespace klangor {

ClockSteady::ClockSteady() : start_(std::chrono::steady_clock::now()) {}

std::uint32_t ClockSteady::time_ms() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // Truncation to 32 bits is the intended wrap-around of a millisecond counter.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint32_t ClockSteady::tick_count() const {
    return time_ms();
}

} // namespace klangor
