/*
 * Forwards each call to the wrapped pump. After the two calls that hold input back, it wakes the
 * current event dispatcher, if one exists, so the held input is handled on the next pass.
 */
#include "trainer1/event_pump_wake_after_wait.h"

#include <QAbstractEventDispatcher>

namespace klangor::trainer1 {
namespace {

void wake_dispatcher() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

} // namespace

void EventPumpWakeAfterWait::process_pending_without_input() {
    pump_.process_pending_without_input();
    wake_dispatcher();
}

void EventPumpWakeAfterWait::wait_without_input(std::uint32_t tick_deadline) {
    pump_.wait_without_input(tick_deadline);
    wake_dispatcher();
}

} // namespace klangor::trainer1
