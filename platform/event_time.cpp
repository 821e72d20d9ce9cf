#include "platform/event_time.h"

namespace klangor {

std::uint32_t EventTime::offset() const {
    // The smallest offset belongs to the event that arrived fastest. Compared relative to the newest
    // one, so a clock that wraps between two events changes nothing.
    const std::uint32_t newest = offsets_[(next_ + k_history - 1) % k_history];
    std::uint32_t best = newest;
    for (std::size_t i = 0; i < count_; ++i) {
        if (static_cast<std::int32_t>(offsets_[i] - best) < 0) {
            best = offsets_[i];
        }
    }
    return best;
}

bool EventTime::clock_stepped(std::uint32_t stamp, std::uint32_t handled) const {
    const std::uint32_t mapped = stamp + offset();
    const auto held_ms = static_cast<std::int32_t>(handled - mapped);
    // Events reach the program in the order they happened, and none before it happened.
    const bool before_last = static_cast<std::int32_t>(mapped - last_mapped_) < 0;
    return held_ms < 0 || before_last || held_ms > static_cast<std::int32_t>(k_stale_after_ms);
}

std::uint32_t EventTime::happened_at(std::uint64_t stamp_ms) {
    const std::uint32_t handled = clock_.time_ms();
    if (stamp_ms == 0) {
        return handled;
    }
    const auto stamp = static_cast<std::uint32_t>(stamp_ms); // the window system's clock wraps at 32 bits
    if (count_ > 0 && clock_stepped(stamp, handled)) {
        count_ = 0;
        next_ = 0;
    }
    offsets_[next_] = handled - stamp;
    next_ = (next_ + 1) % k_history;
    if (count_ < k_history) {
        ++count_;
    }
    last_mapped_ = stamp + offset();
    return last_mapped_;
}

} // namespace klangor
