#pragma once

#include "platform/clock.h"

#include <chrono>

namespace klangor {

// The real clock: a monotonic clock counted from construction. Any thread.
class ClockSteady final : public Clock {
public:
    ClockSteady();

    std::uint32_t time_ms() const override;
    std::uint32_t tick_count() const override;

private:
    std::chrono::steady_clock::time_point start_; // Read-only.
};

} // namespace klangor
