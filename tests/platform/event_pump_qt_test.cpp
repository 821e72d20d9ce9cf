#include "platform/clock_steady.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_qt.h"
#include "tests/platform/application_test.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace klangor {
namespace {

// Each test runs on an application of its own, as the program does, with a pump on a virtual clock.
class EventPumpQtTest : public klangor::testing::ApplicationTest {
protected:
    ClockVirtual clock{1000};
    EventPumpQt pump{clock};
};

// The playback loop sleeps in wait_for_input until the next tone is due. A setting changed meanwhile
// (a dragged tone-to-pause bar sends no key or button event) must end the wait, so the new setting acts
// at once rather than at the old due time.
TEST_F(EventPumpQtTest, AWaitEndsWhenAnyMessageWasHandledNotOnlyInput) {
    ClockSteady steady;
    EventPumpQt steady_pump(steady);
    for (const WaitPrecision precision : {WaitPrecision::sleep, WaitPrecision::exact}) {
        bool changed = false;
        QTimer::singleShot(0, &app, [&changed] { changed = true; });
        const std::uint32_t far_deadline = steady.time_ms() + 60000;
        EXPECT_TRUE(steady_pump.wait_for_input(far_deadline, precision));
        EXPECT_TRUE(changed);
        EXPECT_FALSE(deadline_reached(steady.time_ms(), far_deadline))
            << "it waited for the deadline instead";
    }
}

// Ending a playback from a handler wakes the loop's next wait at once, before it handles anything: a
// message queued now would move the clock past the deadline, so a wait that handled it returns false.
TEST_F(EventPumpQtTest, AWakeEndsTheNextWaitBeforeItHandlesAnything) {
    QTimer::singleShot(0, &app, [this] { clock.set(2000); });
    pump.wake();
    EXPECT_TRUE(pump.wait_for_input(1500, WaitPrecision::sleep));
    EXPECT_EQ(clock.time_ms(), 1000U) << "the woken wait handled the queued message";
    EXPECT_FALSE(pump.wait_for_input(1500, WaitPrecision::sleep)) << "one wake ends one wait";
    EXPECT_EQ(clock.time_ms(), 2000U);
}

// Notes each event it gets, with the clock's reading then.
class EventLog final : public QObject {
public:
    explicit EventLog(const Clock& clock) : clock_(clock) {}
    bool event(QEvent* event) override {
        seen.emplace_back(event->type(), clock_.time_ms());
        return true;
    }
    std::vector<std::pair<QEvent::Type, std::uint32_t>> seen;

private:
    const Clock& clock_;
};

// A wait that should have ended keeps sleeping in its dispatcher, woken by its own timer: after a few
// such wake-ups the clock is moved to the deadline, so a broken wait fails the test instead of hanging.
class BrokenWaitGuard final : public QObject {
public:
    BrokenWaitGuard(ClockVirtual& clock, std::uint32_t deadline) : clock_(clock), deadline_(deadline) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BrokenWaitGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool fired = false;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Timer && ++wake_ups_ >= 3) {
            fired = true;
            clock_.set(deadline_);
        }
        return false;
    }

private:
    ClockVirtual& clock_;
    std::uint32_t deadline_;
    int wake_ups_ = 0;
};

// Input that arrives during a wait without input is held, and handed on in its order to the next call
// that handles input; other messages are handled during the wait.
TEST_F(EventPumpQtTest, InputDuringAWaitIsHeldAndHandedOnInOrderAfterwards) {
    EventLog log(clock);
    QCoreApplication::postEvent(&log, new QEvent(QEvent::KeyPress));
    QCoreApplication::postEvent(&log, new QEvent(QEvent::MouseButtonPress));
    QCoreApplication::postEvent(&log, new QEvent(QEvent::User)); // not input: handled at once
    QCoreApplication::postEvent(&log, new QEvent(QEvent::KeyRelease));
    QTimer::singleShot(0, &app, [this] { clock.set(1010); }); // the deadline comes after the input
    BrokenWaitGuard guard(clock, 1010);

    pump.wait_without_input(1010);
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(log.seen, (std::vector<std::pair<QEvent::Type, std::uint32_t>>{{QEvent::User, 1000}}))
        << "only the message that is no input came through during the wait";

    pump.process_pending();
    EXPECT_EQ(log.seen, (std::vector<std::pair<QEvent::Type, std::uint32_t>>{{QEvent::User, 1000},
                                                                             {QEvent::KeyPress, 1010},
                                                                             {QEvent::MouseButtonPress, 1010},
                                                                             {QEvent::KeyRelease, 1010}}))
        << "the held input after the wait, in the order it came";
}

// A close request (the window's close button, the desktop's) is no input to hold: it ends the wait at
// once, and the input that came before it is still handed on afterwards.
TEST_F(EventPumpQtTest, ACloseRequestEndsAWaitWithoutInputAtOnce) {
    EventLog log(clock);
    QCoreApplication::postEvent(&log, new QEvent(QEvent::KeyPress));
    QCoreApplication::postEvent(&log, new QEvent(QEvent::Close));
    BrokenWaitGuard guard(clock, 1002);

    pump.wait_without_input(1002);
    EXPECT_FALSE(guard.fired) << "the wait went on after the close request";
    EXPECT_EQ(clock.time_ms(), 1000U);
    EXPECT_EQ(log.seen, (std::vector<std::pair<QEvent::Type, std::uint32_t>>{{QEvent::Close, 1000}}));

    pump.process_pending();
    EXPECT_EQ(log.seen, (std::vector<std::pair<QEvent::Type, std::uint32_t>>{{QEvent::Close, 1000},
                                                                             {QEvent::KeyPress, 1000}}));
}

} // namespace
} // namespace klangor
