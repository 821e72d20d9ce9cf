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
    void process_pending_without_input() override { make_due_calls(); }
    void wait_without_input(std::uint32_t tick_deadline) override;
    bool wait_for_input(std::uint32_t time_deadline, WaitPrecision precision = WaitPrecision::sleep) override;
    void wake() override { woken_ = true; }
    // Made in any pump call once the clock has reached them; a wait moves the clock to the next one.
    void call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) override;
    void cancel_calls(const void* owner) override;

    std::size_t pending_inputs() const { return queue_.size(); }
    std::size_t pending_calls() const { return calls_.size(); }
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

    struct TimedCall {
        std::uint32_t at_ms;
        std::uint64_t order;
        const void* owner;
        Input action;
    };

    // The first input in arrival order among those posted before `order_limit`; end() when none.
    std::vector<Scheduled>::iterator earliest(std::uint64_t order_limit);
    // The call due first (equal times: the one set first); end() when none.
    std::vector<TimedCall>::iterator next_call();
    // Makes the calls the clock has reached, in their order, and those they set that are due too.
    void make_due_calls();
    // Moves the clock to the next call if it comes before `deadline` and makes it; false when none does.
    bool make_call_before(std::uint32_t deadline);

    ClockVirtual& clock_;
    std::vector<Scheduled> queue_;
    std::vector<TimedCall> calls_;
    std::uint64_t next_order_ = 0;
    std::size_t process_calls_ = 0;
    std::uint32_t wake_delay_ms_ = 0;
    bool woken_ = false;
};

} // namespace klangor
