#pragma once

#include "platform/clock.h"
#include "platform/event_pump.h"

#include <cstdint>
#include <map>
#include <memory>

class QTimer;

namespace klangor {

// The real message pump on the Qt event loop. Waits sleep in the event dispatcher instead of
// spinning, woken by a precise timer at the deadline or by any message. GUI thread only.
class EventPumpQt final : public EventPump {
public:
    explicit EventPumpQt(const Clock& clock);
    ~EventPumpQt() override;
    EventPumpQt(const EventPumpQt&) = delete;
    EventPumpQt& operator=(const EventPumpQt&) = delete;

    void process_pending() override;
    void process_pending_without_input() override;
    void wait_without_input(std::uint32_t tick_deadline) override;
    bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) override;
    void wake() override;
    // A precise Qt timer on the event loop, its delay taken from the clock.
    void call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) override;
    void cancel_calls(const void* owner) override;

private:
    struct TimedCall {
        const void* owner;
        std::unique_ptr<QTimer> timer;
        std::function<void()> action;
    };

    void make_call(std::uint64_t id);
    // Stops the call's timer and lets it go once its signal, which may be running, has returned.
    static void retire(TimedCall& call);

    const Clock& clock_;
    bool woken_ = false;
    std::map<std::uint64_t, TimedCall> timed_calls_;
    std::uint64_t next_call_id_ = 0;
};

} // namespace klangor
