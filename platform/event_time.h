#pragma once

#include "platform/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace klangor {

// Maps the time stamps the window system puts on input events (milliseconds of its own clock, which
// may wrap at 32 bits) onto the program's clock, so a key press is timed when it happened, not when
// the program got round to it. The offset between the two clocks is estimated from the events as
// they arrive: an event is always handled after it happened, so of the recent events the one that
// arrived fastest is taken to have arrived at once. A window system clock that steps (some stamp keys
// from the wall clock, which NTP or a suspend may set back or forward) would leave that estimate off by
// the step, so a mapping that cannot be true starts the estimate afresh at once. GUI thread only.
class EventTime {
public:
    explicit EventTime(const Clock& clock) : clock_(clock) {}

    // Notes an input event and returns when it happened on the program's clock (ms): its stamp mapped,
    // or the handling time when the platform gave no stamp (0).
    std::uint32_t happened_at(std::uint64_t stamp_ms);

    // True once a stamped event has been seen.
    bool has_estimate() const { return count_ > 0; }

    // How many recent events the offset is estimated from; old ones leave, so a slow drift between
    // the clocks is followed.
    static constexpr std::size_t k_history = 32;
    // An event held up longer than this (ms) means the two clocks no longer agree (the window system's
    // clock restarted): the estimate starts afresh. Far above the 3 s the exercise holds input back.
    static constexpr std::uint32_t k_stale_after_ms = 30000;

private:
    // The offset (program time minus stamp) under which the recent events arrived fastest.
    std::uint32_t offset() const;
    // True when the estimate so far would map an event stamped `stamp` and handled at `handled` where it
    // cannot have happened: after its arrival, before an event already handled, or implausibly long ago.
    bool clock_stepped(std::uint32_t stamp, std::uint32_t handled) const;

    const Clock& clock_;
    std::array<std::uint32_t, k_history> offsets_{}; // program time minus stamp, per recent event
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint32_t last_mapped_ = 0; // when the last stamped event happened, on the program's clock
};

} // namespace klangor
