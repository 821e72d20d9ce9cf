#pragma once

#include "platform/clock_virtual.h"
#include "platform/event_pump.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace klangor {

// A scripted message queue on a virtual clock: the test schedules input at given times, and waiting
// advances the clock instead of sleeping. GUI thread only.
class EventPumpVirtual final : public EventPump {
public:
    using Input = std::function<void()>;

    explicit EventPumpVirtual(ClockVirtual& clock) : clock_(clock) {}

    // Queue `input` to arrive when the clock reaches `at_ms` (inputs at equal times keep their order).
    void post_input(std::uint32_t at_ms, Input input);
    // Queue `input` to arrive now.
    void post_input(Input input) { post_input(clock_.time_ms(), std::move(input)); }

    void process_pending() override;
    void process_pending_without_input() override {}
    void wait_without_input(std::uint32_t tick_deadline) override;
    bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision = WaitPrecision::sleep) override;
    void wake() override { woken_ = true; }

    std::size_t pending_inputs() const { return queue_.size(); }
    // Every wait that sleeps to its deadline wakes this much late, as on a busy machine.
    void set_wake_delay(std::uint32_t delay_ms) { wake_delay_ms_ = delay_ms; }
    // How many times a pump call handled messages; lets tests see the loop did not spin.
    std::size_t process_calls() const { return process_calls_; }

private:
    struct Scheduled {
        std::uint32_t at_ms;
        std::uint64_t order;
        Input input;
    };

    // The first input in arrival order among those posted before `order_limit`; end() when none.
    std::vector<Scheduled>::iterator earliest(std::uint64_t order_limit);

    ClockVirtual& clock_;
    std::vector<Scheduled> queue_;
    std::uint64_t next_order_ = 0;
    std::size_t process_calls_ = 0;
    std::uint32_t wake_delay_ms_ = 0;
    bool woken_ = false;
};

} // namespace klangor
