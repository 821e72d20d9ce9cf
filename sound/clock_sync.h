#pragma once

#include "sound/block_time.h"

#include <chrono>
#include <cstdint>

namespace klangor {

class Clock;

// Links the program's millisecond clock to the steady clock that drivers sleep on and read in their
// callbacks, to well under a millisecond. Captured on the GUI thread; afterwards read-only, any thread.
class ClockSync {
public:
    // Waits (at most a few ms) for the clock to tick, so the link is exact instead of up to 1 ms off.
    static ClockSync capture(const Clock& clock);

    // The clock reading, in ms, at `moment` plus `ahead_ms`.
    BlockTime at(std::chrono::steady_clock::time_point moment, double ahead_ms = 0.0) const;
    // Milliseconds from the captured instant to `moment`.
    double elapsed_ms(std::chrono::steady_clock::time_point moment) const;

    std::chrono::steady_clock::time_point steady_origin() const { return steady_origin_; }
    std::uint32_t clock_origin_ms() const { return clock_origin_ms_; }

private:
    std::chrono::steady_clock::time_point steady_origin_; // Read-only.
    std::uint32_t clock_origin_ms_ = 0;                   // Read-only.
};

} // namespace klangor
