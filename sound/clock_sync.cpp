#include "sound/clock_sync.h"

#include "platform/clock.h"

namespace klangor {

ClockSync ClockSync::capture(const Clock& clock) {
    using std::chrono::steady_clock;
    constexpr auto k_longest_wait = std::chrono::milliseconds(3);
    ClockSync sync;
    const std::uint32_t first_reading = clock.time_ms();
    const auto wait_start = steady_clock::now();
    sync.steady_origin_ = wait_start;
    sync.clock_origin_ms_ = first_reading;
    // The moment the reading changes is the start of that millisecond; a clock that does not move
    // (a virtual one) keeps the first reading.
    while (steady_clock::now() - wait_start < k_longest_wait) {
        const std::uint32_t reading = clock.time_ms();
        if (reading != first_reading) {
            sync.steady_origin_ = steady_clock::now();
            sync.clock_origin_ms_ = reading;
            break;
        }
    }
    return sync;
}

double ClockSync::elapsed_ms(std::chrono::steady_clock::time_point moment) const {
    return std::chrono::duration<double, std::milli>(moment - steady_origin_).count();
}

BlockTime ClockSync::at(std::chrono::steady_clock::time_point moment, double ahead_ms) const {
    return BlockTime::after(clock_origin_ms_, elapsed_ms(moment) + ahead_ms);
}

} // namespace klangor
