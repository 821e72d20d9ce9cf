#pragma once

#include "platform/event_pump_virtual.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace klangor::testing {

// The scripted pump plus events that are not user input, such as a close request or a routed signal:
// each is handled in the first pump call after its time has come, also in waits that hold input back.
// A wait for input ends after such an event, as the program's wake-up makes the real one do.
// GUI thread only.
class SystemEventPump final : public EventPump {
public:
    explicit SystemEventPump(ClockVirtual& clock) : clock_(clock), input_(clock) {}

    // The user's input.
    EventPumpVirtual& input() { return input_; }
    // An event that arrives at `at_ms` whether input is being handled or not.
    void post_system_event(std::uint32_t at_ms, std::function<void()> event) {
        call_at(at_ms, nullptr, std::move(event));
    }
    // A timer's call is such an event too.
    void call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) override {
        events_.push_back({due_ms, std::move(action), owner});
        std::stable_sort(events_.begin(), events_.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
    }
    void cancel_calls(const void* owner) override {
        std::erase_if(events_, [owner](const Event& event) { return event.owner == owner; });
    }

    void process_pending() override {
        run_due();
        input_.process_pending();
    }
    void process_pending_without_input() override { run_due(); }
    void wait_without_input(std::uint32_t tick_deadline) override {
        while (!events_.empty() && !deadline_reached(events_.front().at, tick_deadline)) {
            input_.wait_without_input(events_.front().at);
            run_due();
        }
        input_.wait_without_input(tick_deadline);
        run_due();
    }
    void wake() override { input_.wake(); }
    bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision) override {
        if (!events_.empty() && !deadline_reached(events_.front().at, time_deadline)) {
            if (input_.wait_for_input(events_.front().at, precision)) {
                return true;
            }
            run_due();
            return true;
        }
        return input_.wait_for_input(time_deadline, precision);
    }

private:
    struct Event {
        std::uint32_t at;
        std::function<void()> run;
        const void* owner = nullptr;
    };

    void run_due() {
        while (!events_.empty() && deadline_reached(clock_.time_ms(), events_.front().at)) {
            const std::function<void()> event = std::move(events_.front().run);
            events_.erase(events_.begin());
            event();
        }
    }

    ClockVirtual& clock_;
    EventPumpVirtual input_;
    std::vector<Event> events_;
};

} // namespace klangor::testing
