#include "platform/event_pump_qt.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace klangor {
namespace {

// How long before its deadline an exact wait stops sleeping and polls instead.
constexpr std::uint32_t k_poll_before_deadline_ms = 5;

// Sleeps in the dispatcher for at most `remaining_ms`, handling what arrives under `flags`.
void sleep_in_dispatcher(std::uint32_t remaining_ms, QEventLoop::ProcessEventsFlags flags) {
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(static_cast<int>(remaining_ms));
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

// Qt's X11 backend keeps input that arrived during a wait without input (a key, a click, the close
// button) queued until the next window-system event; waking the dispatcher lets the next call that
// handles input see it at once. Without this a key pressed during the lead-in acted after the melody.
void wake_dispatcher() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        dispatcher->wakeUp();
    }
}

} // namespace

void EventPumpQt::process_pending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPumpQt::process_pending_without_input() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    wake_dispatcher();
}

void EventPumpQt::wait_without_input(std::uint32_t tick_deadline) {
    for (std::uint32_t now = clock_.tick_count(); !deadline_reached(now, tick_deadline);
         now = clock_.tick_count()) {
        sleep_in_dispatcher(tick_deadline - now, QEventLoop::ExcludeUserInputEvents);
    }
    wake_dispatcher();
}

bool EventPumpQt::wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    for (std::uint32_t now = clock_.time_ms(); !deadline_reached(now, time_deadline);
         now = clock_.time_ms()) {
        const std::uint32_t remaining = time_deadline - now;
        if (precision == WaitPrecision::exact && remaining <= k_poll_before_deadline_ms) {
            // A sleeping thread may be woken late, so an exact wait polls its last milliseconds.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            continue;
        }
        const std::uint32_t sleep_ms =
            precision == WaitPrecision::exact ? remaining - k_poll_before_deadline_ms : remaining;
        sleep_in_dispatcher(sleep_ms, QEventLoop::AllEvents);
        // Whatever was handled (a key, a dragged scroll bar, a menu command) may change what is due.
        if (!deadline_reached(clock_.time_ms(), time_deadline)) {
            return true;
        }
    }
    return false;
}

} // namespace klangor
