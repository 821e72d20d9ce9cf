#include "platform/event_pump_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace klangor {
namespace {

// How long before a playback deadline the wait stops sleeping and polls instead.
constexpr std::uint32_t k_poll_before_deadline_ms = 5;

// Notes whether user input went through the application while it is installed.
class InputWatcher final : public QObject {
public:
    InputWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool input_seen() const { return input_seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
            input_seen_ = true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool input_seen_ = false;
};

// Sleeps in the dispatcher for at most `remaining_ms`, handling what arrives under `flags`.
void sleep_in_dispatcher(std::uint32_t remaining_ms, QEventLoop::ProcessEventsFlags flags) {
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(static_cast<int>(remaining_ms));
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

} // namespace

void EventPumpQt::process_pending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPumpQt::process_pending_without_input() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void EventPumpQt::wait_without_input(std::uint32_t tick_deadline) {
    for (std::uint32_t now = clock_.tick_count(); !deadline_reached(now, tick_deadline);
         now = clock_.tick_count()) {
        sleep_in_dispatcher(tick_deadline - now, QEventLoop::ExcludeUserInputEvents);
    }
}

bool EventPumpQt::wait_for_input(std::uint32_t time_deadline) {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    const InputWatcher watcher;
    for (std::uint32_t now = clock_.time_ms(); !deadline_reached(now, time_deadline);
         now = clock_.time_ms()) {
        const std::uint32_t remaining = time_deadline - now;
        if (remaining > k_poll_before_deadline_ms) {
            // A sleeping thread may be woken a little late, so it wakes this much early...
            sleep_in_dispatcher(remaining - k_poll_before_deadline_ms, QEventLoop::AllEvents);
        } else {
            // ...and polls the last milliseconds, so a tone starts in the millisecond it is due.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (watcher.input_seen()) {
            return true;
        }
    }
    return false;
}

} // namespace klangor
