#include "platform/clock_steady.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_qt.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace klangor {
namespace {

// The playback loop sleeps in wait_for_input until the next tone is due. A setting changed meanwhile
// (a dragged tone-to-pause bar sends no key or button event) must end the wait, so the new setting acts
// at once rather than at the old due time.
TEST(EventPumpQt, AWaitEndsWhenAnyMessageWasHandledNotOnlyInput) {
    int argc = 1;
    char name[] = "event_pump_qt_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ClockSteady clock;
    EventPumpQt pump(clock);
    for (const WaitPrecision precision : {WaitPrecision::sleep, WaitPrecision::exact}) {
        bool changed = false;
        QTimer::singleShot(0, &app, [&changed] { changed = true; });
        const std::uint32_t far_deadline = clock.time_ms() + 60000;
        EXPECT_TRUE(pump.wait_for_input(far_deadline, precision));
        EXPECT_TRUE(changed);
        EXPECT_FALSE(deadline_reached(clock.time_ms(), far_deadline)) << "it waited for the deadline instead";
    }
}

// Ending a playback from a handler wakes the loop's next wait at once, before it handles anything: a
// message queued now would move the clock past the deadline, so a wait that handled it returns false.
TEST(EventPumpQt, AWakeEndsTheNextWaitBeforeItHandlesAnything) {
    int argc = 1;
    char name[] = "event_pump_qt_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ClockVirtual clock{1000};
    EventPumpQt pump(clock);
    QTimer::singleShot(0, &app, [&clock] { clock.set(2000); });
    pump.wake();
    EXPECT_TRUE(pump.wait_for_input(1500, WaitPrecision::sleep));
    EXPECT_EQ(clock.time_ms(), 1000U) << "the woken wait handled the queued message";
    EXPECT_FALSE(pump.wait_for_input(1500, WaitPrecision::sleep)) << "one wake ends one wait";
    EXPECT_EQ(clock.time_ms(), 2000U);
}

} // namespace
} // namespace klangor
