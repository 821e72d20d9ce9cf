/*
 * Holds the parts both exercise flows share, forwards repaint requests, and waits on the tick
 * counter before a melody.
 */
#include "core/exercise_flow_base.h"

namespace klangor {

ExerciseFlowBase::ExerciseFlowBase(Parts parts, std::function<void()> view_changed)
    : parts_(parts), state_(parts.scheduler.state), view_changed_(std::move(view_changed)) {}

void ExerciseFlowBase::changed() const {
    if (view_changed_) {
        view_changed_();
    }
}

void ExerciseFlowBase::wait_ms(std::uint32_t ms) {
    const std::uint32_t deadline = parts_.clock.tick_count() + ms;
    for (std::uint32_t now = parts_.clock.tick_count(); !abandoned_ && !deadline_reached(now, deadline);
         now = parts_.clock.tick_count()) {
        const std::uint32_t slice_end = now + k_ending_check_ms;
        // Each slice ends at the earlier of now + 50 ms and the deadline, e.g. 120 ms waits until
        // 50, 100 and 120, with abandon checked between slices.
        parts_.pump.wait_without_input(deadline_reached(slice_end, deadline) ? deadline : slice_end);
    }
}

} // namespace klangor
