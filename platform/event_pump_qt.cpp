#include "platform/event_pump_qt.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

bool is_user_input(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// Holds the user's input back while it exists and hands it on afterwards, in order, to the next call
// that handles input; everything else is handled at once. Unlike the event loop's own exclusion of user
// input this lets a close request through (the window system counts it as input), so closing the
// window during a wait ends the program at once instead of after the wait.
class InputHolder final : public QObject {
public:
    InputHolder() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHolder() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held& held : held_) {
            if (held.receiver) {
                QCoreApplication::postEvent(held.receiver, held.event.release()); // Qt takes ownership
            }
        }
    }
    InputHolder(const InputHolder&) = delete;
    InputHolder& operator=(const InputHolder&) = delete;

    // A window was asked to close: the wait has no reason to go on.
    bool close_seen() const { return close_seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (is_user_input(event->type())) {
            held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
        if (event->type() == QEvent::Close) {
            close_seen_ = true;
        }
        return false;
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
    bool close_seen_ = false;
};

} // namespace

EventPumpQt::EventPumpQt(const Clock& clock) : clock_(clock) {}

EventPumpQt::~EventPumpQt() = default; // no timer's signal runs now, so its timers go at once

void EventPumpQt::process_pending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventPumpQt::process_pending_without_input() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    wake_dispatcher();
}

void EventPumpQt::wait_without_input(std::uint32_t tick_deadline) {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    {
        const InputHolder holder;
        for (std::uint32_t now = clock_.tick_count();
             !deadline_reached(now, tick_deadline) && !holder.close_seen(); now = clock_.tick_count()) {
            sleep_in_dispatcher(tick_deadline - now, QEventLoop::AllEvents);
        }
    }
    wake_dispatcher();
}

bool EventPumpQt::wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    for (std::uint32_t now = clock_.time_ms(); !deadline_reached(now, time_deadline);
         now = clock_.time_ms()) {
        if (std::exchange(woken_, false)) {
            return true;
        }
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

void EventPumpQt::wake() {
    woken_ = true;
    wake_dispatcher();
}

void EventPumpQt::call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) {
    const std::uint64_t id = next_call_id_++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { make_call(id); });
    timer->start(std::max(0, ms_between(clock_.time_ms(), due_ms)));
    timed_calls_.emplace(id, TimedCall{owner, std::move(timer), std::move(action)});
}

void EventPumpQt::cancel_calls(const void* owner) {
    for (auto call = timed_calls_.begin(); call != timed_calls_.end();) {
        if (call->second.owner == owner) {
            retire(call->second);
            call = timed_calls_.erase(call);
        } else {
            ++call;
        }
    }
}

void EventPumpQt::make_call(std::uint64_t id) {
    const auto call = timed_calls_.find(id);
    if (call == timed_calls_.end()) {
        return;
    }
    // Out of the list first: the action may set new calls or cancel its owner's.
    const std::function<void()> action = std::move(call->second.action);
    retire(call->second);
    timed_calls_.erase(call);
    action();
}

void EventPumpQt::retire(TimedCall& call) {
    call.timer->stop();
    call.timer.release()->deleteLater(); // Qt deletes it
}

} // namespace klangor
