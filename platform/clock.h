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

// Milliseconds from `earlier` to `later` on the wrapping 32-bit clock; negative when `later` comes first.
// Readings less than 2^31 ms (about 24 days) apart compare right across a wrap.
inline std::int32_t ms_between(std::uint32_t earlier, std::uint32_t later) {
    return static_cast<std::int32_t>(later - earlier);
}

// True when `now` has reached `deadline` on the wrapping clock: the one comparison of clock readings.
inline bool deadline_reached(std::uint32_t now, std::uint32_t deadline) {
    return ms_between(deadline, now) >= 0;
}

} // namespace klangor
