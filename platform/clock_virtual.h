#pragma once

#include "platform/clock.h"

namespace klangor {

// A clock that moves only when told to; tests and offline rendering. GUI thread only.
class ClockVirtual final : public Clock {
public:
    explicit ClockVirtual(std::uint32_t start_ms = 0) : now_ms_(start_ms) {}

    std::uint32_t time_ms() const override { return now_ms_; }
    std::uint32_t tick_count() const override { return now_ms_; }

    void advance(std::uint32_t ms) { now_ms_ += ms; }
    void set(std::uint32_t ms) { now_ms_ = ms; }

private:
    std::uint32_t now_ms_;
};

} // namespace klangor
