/*
 * Scripts a message queue on a virtual clock. Inputs and timed calls wait in two vectors and are
 * made once the clock reaches their time, and waits move the clock forward instead of sleeping.
 * Both take their tie-breaking sequence numbers from the one counter next_order_. Each pump entry
 * makes the due calls before it handles inputs.
 */
#include "platform/event_pump_virtual.h"

#include <algorithm>
#include <utility>

namespace klangor {

void EventPumpVirtual::post_input(std::uint32_t at_ms, Input input) {
    // The sequence number breaks ties between equal times; the vector stays unsorted and is
    // searched linearly.
    queue_.push_back(Scheduled{at_ms, next_order_++, std::move(input)});
}

std::vector<EventPumpVirtual::Scheduled>::iterator EventPumpVirtual::earliest(std::uint64_t order_limit) {
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // Inputs posted at or after the limit are left for a later pass.
        if (it->order >= order_limit) {
            continue;
        }
        if (best == queue_.end() || it->at_ms < best->at_ms ||
            (it->at_ms == best->at_ms && it->order < best->order)) {
            best = it;
        }
    }
    return best;
}

void EventPumpVirtual::call_at(std::uint32_t due_ms, const void* owner, std::function<void()> action) {
    calls_.push_back(TimedCall{due_ms, next_order_++, owner, std::move(action)});
}

void EventPumpVirtual::cancel_calls(const void* owner) {
    std::erase_if(calls_, [owner](const TimedCall& call) { return call.owner == owner; });
}

std::vector<EventPumpVirtual::TimedCall>::iterator EventPumpVirtual::next_call() {
    const std::uint32_t now = clock_.time_ms();
    // Ranks calls by ms_between from the current time rather than by raw at_ms, then by sequence
    // number.
    return std::min_element(calls_.begin(), calls_.end(), [now](const TimedCall& a, const TimedCall& b) {
        const std::int32_t a_in = ms_between(now, a.at_ms);
        const std::int32_t b_in = ms_between(now, b.at_ms);
        return a_in < b_in || (a_in == b_in && a.order < b.order);
    });
}

void EventPumpVirtual::make_due_calls() {
    for (auto call = next_call(); call != calls_.end() && deadline_reached(clock_.time_ms(), call->at_ms);
         call = next_call()) {
        // The action is moved out and erased before it runs, since it may call call_at or
        // cancel_calls and change the vector under the iterator.
        const Input action = std::move(call->action);
        calls_.erase(call);
        action();
    }
}

bool EventPumpVirtual::make_call_before(std::uint32_t deadline) {
    const auto call = next_call();
    if (call == calls_.end() || deadline_reached(call->at_ms, deadline)) {
        return false;
    }
    if (!deadline_reached(clock_.time_ms(), call->at_ms)) {
        clock_.set(call->at_ms);
    }
    make_due_calls();
    return true;
}

void EventPumpVirtual::process_pending() {
    ++process_calls_;
    make_due_calls();
    // Input posted by a handler while we run arrives in a later call, as with a real message queue.
    const std::uint64_t posted_before = next_order_;
    for (auto next = earliest(posted_before);
         next != queue_.end() && deadline_reached(clock_.time_ms(), next->at_ms);
         next = earliest(posted_before)) {
        Input input = std::move(next->input);
        queue_.erase(next);
        input();
    }
}

void EventPumpVirtual::wait_without_input(std::uint32_t tick_deadline) {
    make_due_calls();
    while (make_call_before(tick_deadline)) {
    }
    if (!deadline_reached(clock_.tick_count(), tick_deadline)) {
        clock_.set(tick_deadline);
    }
    make_due_calls();
}

bool EventPumpVirtual::wait_for_input(std::uint32_t time_deadline, WaitPrecision /*precision*/) {
    // A wake() ends the next wait at once and is used up by it.
    if (std::exchange(woken_, false)) {
        return true;
    }
    const auto next = earliest(next_order_);
    const bool input_first = next != queue_.end() && !deadline_reached(next->at_ms, time_deadline);
    // A call that comes first ends the wait as a handled message does.
    if (make_call_before(input_first ? next->at_ms + 1 : time_deadline)) {
        return true;
    }
    if (!input_first) {
        if (!deadline_reached(clock_.time_ms(), time_deadline)) {
            // With deadline 1000 and a wake delay of 15, the clock lands on 1015.
            clock_.set(time_deadline + wake_delay_ms_);
        }
        return false;
    }
    if (!deadline_reached(clock_.time_ms(), next->at_ms)) {
        clock_.set(next->at_ms);
    }
    process_pending();
    return true;
}

} // namespace klangor
