#pragma once

#include <cstdint>

namespace klangor {

// Time source of the exercise, in milliseconds. GUI thread only.
class Clock {
public:
    virtual ~Clock() = default;

    // Millisecond clock for playback timing; wraps after 2^32 ms like any 32-bit reading.
    virtual std::uint32_t time_ms() const = 0;

    // Tick counter for the waits before a playback; same unit, may be coarser.
    virtual std::uint32_t tick_count() const = 0;
};

} // namespace klangor
