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

std::uint32_t EventTime::happened_at(std::uint64_t stamp_ms) {
    const std::uint32_t handled = clock_.time_ms();
    if (stamp_ms == 0) {
        return handled;
    }
    const auto stamp = static_cast<std::uint32_t>(stamp_ms); // the window system's clock wraps at 32 bits
    const std::uint32_t candidate = handled - stamp;
    if (count_ > 0 &&
        static_cast<std::int32_t>(candidate - offset()) > static_cast<std::int32_t>(k_stale_after_ms)) {
        count_ = 0;
        next_ = 0;
    }
    offsets_[next_] = candidate;
    next_ = (next_ + 1) % k_history;
    if (count_ < k_history) {
        ++count_;
    }
    return stamp + offset();
}

} // namespace klangor
