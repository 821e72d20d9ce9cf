/*
 * Tests a virtual event pump that runs on a virtual clock starting at 1000 ms. Inputs are posted
 * with a due time, or with none, and each test checks which inputs process_pending,
 * wait_for_input, wake and wait_without_input handle and where they leave the clock. Every input
 * is a closure made by record that appends its name to handled, so the vector shows both which
 * inputs ran and in what order.
 */
#include "platform/event_pump_virtual.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klangor {
namespace {

class EventPumpVirtualTest : public ::testing::Test {
protected:
    // Starting at 1000 makes inputs posted at 1000 due at once, while those at 1100 to 1500 still
    // lie ahead.
    ClockVirtual clock{1000};
    // Declared after clock so that the clock is built first, since the pump reads and advances it.
    EventPumpVirtual pump{clock};
    std::vector<std::string> handled;

    // The closure owns its own copy of the name but captures this, so it may run only while the
    // fixture lives.
    EventPumpVirtual::Input record(std::string name) {
        return [this, name = std::move(name)] { handled.push_back(name); };
    }
};

// At 1000, "a" and "b" are due and run in posting order even though "late" was posted between
// them; "late" (due at 1500) stays queued as the one pending input.
TEST_F(EventPumpVirtualTest, ProcessPendingHandlesOnlyDueInputInArrivalOrder) {
    pump.post_input(1000, record("a"));
    pump.post_input(1500, record("late"));
    pump.post_input(1000, record("b"));
    pump.process_pending();
    EXPECT_EQ(handled, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pump.pending_inputs(), 1U);
}

// The input at 1200 is due before the deadline of 1500, so the clock stops at 1200 rather than
// running on to the deadline.
TEST_F(EventPumpVirtualTest, WaitForInputStopsAtTheInputAndHandlesIt) {
    pump.post_input(1200, record("key"));
    EXPECT_TRUE(pump.wait_for_input(1500));
    EXPECT_EQ(clock.time_ms(), 1200U);
    EXPECT_EQ(handled, (std::vector<std::string>{"key"}));
}

// An input due exactly at the deadline is not handled by the wait, but the next process_pending
// finds it due and runs it.
TEST_F(EventPumpVirtualTest, WaitForInputRunsToTheDeadlineWhenInputComesLater) {
    pump.post_input(1500, record("key"));
    EXPECT_FALSE(pump.wait_for_input(1500)); // input at the deadline is left for the next processing
    EXPECT_EQ(clock.time_ms(), 1500U);
    EXPECT_TRUE(handled.empty());
    pump.process_pending();
    EXPECT_EQ(handled, (std::vector<std::string>{"key"}));
}

// A wake posted before the wait makes that wait return true at once, with the clock still at 1000
// and nothing handled; it ends only that one wait.
TEST_F(EventPumpVirtualTest, AWakeEndsOneWaitAtOnceLeavingInputQueued) {
    pump.post_input(1100, record("key"));
    pump.wake();
    EXPECT_TRUE(pump.wait_for_input(1500));
    EXPECT_EQ(clock.time_ms(), 1000U);
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(pump.wait_for_input(1500)) << "the next wait runs as usual, to the input";
    EXPECT_EQ(clock.time_ms(), 1100U);
    EXPECT_EQ(handled, (std::vector<std::string>{"key"}));
}

// The clock runs on to 3000 even though the input was due at 1100, and the input is handled only
// by the next process_pending.
TEST_F(EventPumpVirtualTest, WaitWithoutInputLeavesInputQueued) {
    pump.post_input(1100, record("early key"));
    pump.wait_without_input(3000);
    EXPECT_EQ(clock.tick_count(), 3000U);
    EXPECT_TRUE(handled.empty());
    pump.process_pending();
    EXPECT_EQ(handled, (std::vector<std::string>{"early key"}));
}

// An input posted while process_pending runs is not handled in that same call, so a handler that
// keeps posting cannot hold the pump in one call.
TEST_F(EventPumpVirtualTest, InputPostedByAHandlerArrivesInALaterCall) {
    pump.post_input([this] {
        handled.push_back("first");
        pump.post_input(record("posted by first"));
    });
    pump.process_pending();
    EXPECT_EQ(handled, (std::vector<std::string>{"first"}));
    pump.process_pending();
    EXPECT_EQ(handled, (std::vector<std::string>{"first", "posted by first"}));
}

// The arguments are deadlines: starting at 0xFFFFFF00, the deadline 0x100 lies 0x200 ms ahead
// across the wrap, and 0x80 then counts as behind 0x100.
TEST_F(EventPumpVirtualTest, WaitsWorkAcrossTheClockWrap) {
    clock.set(0xFFFFFF00U);
    pump.wait_without_input(0x100U);
    EXPECT_EQ(clock.tick_count(), 0x100U);
    EXPECT_FALSE(pump.wait_for_input(0x80U)); // already past: no wait, no input
    EXPECT_EQ(clock.time_ms(), 0x100U);
}

} // namespace
} // namespace klangor
