#pragma once

#include "platform/clock.h"

#include <cstdint>

namespace klangor {

// How closely a wait must end at its deadline.
enum class WaitPrecision {
    sleep, // wake at the deadline or a little after; no processor time spent meanwhile
    exact, // end within the deadline's millisecond, polling the last few
};

// How the exercise gives the window time to handle its messages. GUI thread only.
class EventPump {
public:
    virtual ~EventPump() = default;

    // Handle every message that is pending now (input included), then return.
    virtual void process_pending() = 0;

    // Handle pending painting and other non-input messages; user input stays queued.
    virtual void process_pending_without_input() = 0;

    // Wait until the tick counter reaches `tick_deadline`; the window keeps painting but user input
    // stays queued for whoever processes messages next.
    virtual void wait_without_input(std::uint32_t tick_deadline) = 0;

    // Wait until the clock reaches `time_deadline` or until messages (input, a change of a setting, a
    // menu command) have arrived and been handled, whichever comes first. With `precision` exact the
    // caller acts at the deadline itself, so the last milliseconds are polled instead of slept;
    // otherwise the wait only sleeps and may end late on a busy machine. Returns true when messages
    // were handled.
    virtual bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) = 0;

    // Ends the wait for input that runs now, or else the next one, at once, as if messages had been
    // handled: a handler changed what is due (it ended the playback, say).
    virtual void wake() = 0;
};

} // namespace klangor
