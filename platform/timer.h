#pragma once

#include "platform/event_pump.h"

#include <cstdint>
#include <functional>

namespace klangor {

// Calls functions at times of the program's clock, through the event pump: the real one runs them on the
// event loop, a virtual one when its clock gets there. Whatever it has not called yet is dropped when it
// goes, so a call never reaches its owner's remains. GUI thread only.
class Timer {
public:
    explicit Timer(EventPump& pump) : pump_(pump) {}
    ~Timer() { stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Calls `action` once the clock has reached `due_ms` (clock ms); at the pump's next turn when that
    // has passed. Several calls may wait at once; equal times run in the order given.
    void call_at(std::uint32_t due_ms, std::function<void()> action) {
        pump_.call_at(due_ms, this, std::move(action));
    }
    // Drops every call not made yet.
    void stop() { pump_.cancel_calls(this); }

private:
    EventPump& pump_;
};

} // namespace klangor
