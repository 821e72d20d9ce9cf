/*
 * Tests Timer, which schedules callbacks at absolute millisecond times on an event pump. Most
 * tests use EventPumpVirtual driven by ClockVirtual, so time moves only when a wait advances it
 * and every result is exact. They cover order within a millisecond, overdue calls, a call that
 * schedules the next one, and stop() or destruction dropping only that timer's calls. They also
 * cover deadlines across the wrap of the 32-bit clock. The last test repeats the main cases on
 * EventPumpQt with a real QCoreApplication.
 */
#include "platform/timer.h"

#include "platform/clock_virtual.h"
#include "platform/event_pump_qt.h"
#include "platform/event_pump_virtual.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klangor {
namespace {

class TimerVirtualTest : public ::testing::Test {
protected:
    // Starts at 1000 ms, so a deadline below 1000 is already overdue when scheduled.
    ClockVirtual clock{1000};
    EventPumpVirtual pump{clock};
    std::vector<std::pair<std::string, std::uint32_t>> made; // each call with the clock's time then

    // Returns a callback that logs `name` together with the clock's time at the moment it runs.
    // The name is moved into the capture so each callback owns its copy.
    std::function<void()> record(std::string name) {
        return [this, name = std::move(name)] { made.emplace_back(name, clock.time_ms()); };
    }
};

TEST_F(TimerVirtualTest, AWaitMakesEachCallAtItsOwnTimeInOrder) {
    Timer timer(pump);
    timer.call_at(1300, record("late"));
    timer.call_at(1100, record("first"));
    timer.call_at(1100, record("second, same ms"));
    // Advances to 1250: the two calls at 1100 run in the order they were scheduled, and the one at
    // 1300 stays pending.
    pump.wait_without_input(1250);
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::uint32_t>>{{"first", 1100},
                                                                        {"second, same ms", 1100}}));
    EXPECT_EQ(clock.time_ms(), 1250U);
    // The remaining call runs at its own time, 1300, not at the wait's limit of 2000.
    pump.wait_without_input(2000);
    ASSERT_EQ(made.size(), 3U);
    EXPECT_EQ(made.back(), (std::pair<std::string, std::uint32_t>{"late", 1300}));
}

TEST_F(TimerVirtualTest, ACallBeforeTheDeadlineEndsAWaitForInputAndInputAfterItWaits) {
    Timer timer(pump);
    timer.call_at(1200, record("timer"));
    pump.post_input(1400, record("key"));
    // The timer call at 1200 comes before the input at 1400, so this first wait ends at 1200.
    EXPECT_TRUE(pump.wait_for_input(1500)) << "a handled message ends the wait";
    EXPECT_EQ(clock.time_ms(), 1200U);
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::uint32_t>>{{"timer", 1200}}));
    // The second wait reaches the input at 1400, well before its limit of 1500.
    EXPECT_TRUE(pump.wait_for_input(1500));
    EXPECT_EQ(made.back(), (std::pair<std::string, std::uint32_t>{"key", 1400}));
}

TEST_F(TimerVirtualTest, ACallWhoseTimeHasPassedComesAtTheNextTurnEvenWithoutInput) {
    Timer timer(pump);
    timer.call_at(900, record("overdue"));
    EXPECT_TRUE(made.empty()) << "never inside call_at itself";
    pump.process_pending_without_input();
    // It runs at the current time, 1000, not at its deadline of 900.
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::uint32_t>>{{"overdue", 1000}}));
}

TEST_F(TimerVirtualTest, ACallThatSetsTheNextOneLooksAgainUntilItsReasonIsGone) {
    // A notice waiting for a pattern's end looks again every 200 ms.
    Timer timer(pump);
    bool playing = true;
    std::vector<std::uint32_t> looks;
    // Traced: the call at 1000 sets 1200, which sets 1400, which sets 1600. The input at 1500
    // clears `playing`, so the look at 1600 sets nothing more.
    std::function<void()> look = [&] {
        looks.push_back(clock.time_ms());
        if (playing) {
            timer.call_at(clock.time_ms() + 200, look);
        }
    };
    timer.call_at(1000, look);
    pump.post_input(1500, [&] { playing = false; });
    // The clock stands at 1500; the posted input is handled by the process_pending() call that
    // follows.
    pump.wait_without_input(1500);
    pump.process_pending();
    pump.wait_without_input(3000);
    EXPECT_EQ(looks, (std::vector<std::uint32_t>{1000, 1200, 1400, 1600}));
    // No rescheduled call is left behind once `playing` is false.
    EXPECT_EQ(pump.pending_calls(), 0U);
}

TEST_F(TimerVirtualTest, StopAndTheTimersEndDropOnlyItsOwnCalls) {
    Timer kept(pump);
    kept.call_at(1100, record("kept"));
    {
        // Destroyed at the end of this block, so its call at 1100 never runs, although `kept` has
        // a call at the same time.
        Timer gone(pump);
        gone.call_at(1100, record("gone"));
    }
    Timer stopped(pump);
    stopped.call_at(1200, record("stopped"));
    stopped.stop();
    pump.wait_without_input(2000);
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::uint32_t>>{{"kept", 1100}}));
}

// The clock starts at 0xFFFFFF00, 0x100 ms before the 32-bit wrap. 0xFFFFFFF0 lies 0xF0 ms ahead
// and 0x10 lies 0x110 ms ahead, so the wrapped deadline runs second although its number is
// smaller.
TEST_F(TimerVirtualTest, CallsAcrossTheClockWrapKeepTheirOrder) {
    clock.set(0xFFFFFF00U);
    Timer timer(pump);
    timer.call_at(0x10U, record("after the wrap"));
    timer.call_at(0xFFFFFFF0U, record("before the wrap"));
    // The limit 0x100 is 0x200 ms ahead, past both deadlines.
    pump.wait_without_input(0x100U);
    EXPECT_EQ(made, (std::vector<std::pair<std::string, std::uint32_t>>{{"before the wrap", 0xFFFFFFF0U},
                                                                        {"after the wrap", 0x10U}}));
}

// The real pump: each call on a precise Qt timer whose delay comes from the clock. Calls that are due
// already run on the next turn of the event loop, in order; none is made after its timer went.
TEST(TimerQtTest, DueCallsRunInOrderOnTheEventLoopAndAStoppedOneNever) {
    // argc and argv are locals that outlive `app`, as QCoreApplication's constructor requires.
    int argc = 1;
    char name[] = "timer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // At 5000 ms, the call set for 4000 is overdue and those set for 5000 are due now.
    ClockVirtual clock{5000};
    EventPumpQt pump(clock);
    std::vector<std::string> made;
    // Held by pointer so the test can destroy it midway with reset().
    auto timer = std::make_unique<Timer>(pump);
    Timer other(pump);
    timer->call_at(4000, [&] { made.emplace_back("overdue"); });
    timer->call_at(5000, [&] {
        made.emplace_back("due, stops its own timer");
        // Stopping inside its own callback drops the next call at 5000 on the same timer, but not
        // `other`'s.
        timer->stop();
    });
    timer->call_at(5000, [&] { made.emplace_back("dropped by the one before"); });
    other.call_at(5000, [&] { made.emplace_back("another timer's"); });
    Timer gone(pump);
    gone.call_at(5000, [&] { made.emplace_back("stopped before the loop ran"); });
    gone.stop();
    EXPECT_TRUE(made.empty()) << "never inside call_at itself";
    // Qt timers may need several turns of the loop; at most ten turns, stopping once three calls
    // have run.
    for (int turn = 0; turn < 10 && made.size() < 3; ++turn) {
        pump.process_pending();
    }
    // One more turn shows that nothing else arrives after the three.
    pump.process_pending();
    EXPECT_EQ(made, (std::vector<std::string>{"overdue", "due, stops its own timer", "another timer's"}));
    timer.reset();
    pump.process_pending(); // the retired timers are deleted here; nothing is made twice
    EXPECT_EQ(made.size(), 3U);
}

} // namespace
} // namespace klangor
