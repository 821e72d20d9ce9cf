#include "platform/event_pump_virtual.h"

#include <algorithm>
#include <utility>

namespace klangor {

void EventPumpVirtual::post_input(std::uint32_t at_ms, Input input) {
    queue_.push_back(Scheduled{at_ms, next_order_++, std::move(input)});
}

std::vector<EventPumpVirtual::Scheduled>::iterator EventPumpVirtual::earliest(std::uint64_t order_limit) {
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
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

void EventPumpVirtual::process_pending() {
    ++process_calls_;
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
    if (!deadline_reached(clock_.tick_count(), tick_deadline)) {
        clock_.set(tick_deadline);
    }
}

bool EventPumpVirtual::wait_for_input(std::uint32_t time_deadline, WaitPrecision /*precision*/) {
    if (std::exchange(woken_, false)) {
        return true;
    }
    const auto next = earliest(next_order_);
    const bool input_first = next != queue_.end() && !deadline_reached(next->at_ms, time_deadline);
    if (!input_first) {
        if (!deadline_reached(clock_.time_ms(), time_deadline)) {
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
