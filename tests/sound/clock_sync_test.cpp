/*
 * Checks that ClockSync::capture ties a steady-clock origin to a Clock reading, and that at() adds
 * elapsed steady time and a delay onto it, split into whole milliseconds and a fraction.
 */
#include "sound/clock_sync.h"

#include "platform/clock.h"
#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

// A clock whose reading moves on by one after a number of reads: a millisecond boundary passing.
class TickingClock final : public Clock {
public:
    explicit TickingClock(int reads_before_tick) : reads_left_(reads_before_tick) {}
    // Post-decrement: with 5, reads one to five give 41 and each later read 42.
    std::uint32_t time_ms() const override { return reads_left_-- > 0 ? 41U : 42U; }
    std::uint32_t tick_count() const override { return time_ms(); }

private:
    mutable int reads_left_;
};

TEST(ClockSync, LinksToTheMomentTheReadingChanges) {
    TickingClock clock(5);
    const ClockSync sync = ClockSync::capture(clock);
    EXPECT_EQ(sync.clock_origin_ms(), 42U);
    const auto later = sync.steady_origin() + std::chrono::microseconds(2500);
    // Traced: 42 + 2.5 ms elapsed + 10 ms delay = 54.5, giving base 54 and offset 0.5.
    const BlockTime at = sync.at(later, 10.0);
    EXPECT_EQ(at.base_ms, 54U);
    EXPECT_NEAR(at.offset_ms, 0.5, 1e-6);
}

TEST(ClockSync, ClockThatDoesNotMoveKeepsItsReading) {
    ClockVirtual clock(0xFFFFFFFFU);
    const ClockSync sync = ClockSync::capture(clock);
    EXPECT_EQ(sync.clock_origin_ms(), 0xFFFFFFFFU);
    const BlockTime at = sync.at(sync.steady_origin(), 1.25); // wraps past zero
    EXPECT_EQ(at.base_ms, 0U);
    EXPECT_NEAR(at.offset_ms, 0.25, 1e-9);
}

} // namespace
} // namespace klangor
