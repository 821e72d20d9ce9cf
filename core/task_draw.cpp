/*
 * Picks the next unit of tasks to practise. TaskDraw keeps, per unit, the last k_recent_attempts
 * results that add_result feeds it. unit_weights turns these and the draw plan into weights. With
 * an empty plan draw is uniform over all units. Without weak_tasks_more it is uniform over the
 * allowed units. Otherwise each unit is drawn in proportion to its weight.
 */
#include "core/task_draw.h"

#include <algorithm>
#include <numeric>

namespace klangor {

std::vector<int> unit_weights(const std::vector<TaskKind>& unit_kinds, const DrawPlan& plan,
                              const std::vector<RecentResults>& results) {
    // If the plan allows none of the units, every unit counts as allowed, so the draw still has
    // units to choose from.
    const bool any_allowed =
        std::ranges::any_of(unit_kinds, [&](TaskKind kind) { return plan.allows(kind); });
    const auto allowed = [&](std::size_t unit) { return !any_allowed || plan.allows(unit_kinds[unit]); };
    std::vector<int> weights(unit_kinds.size(), 0);
    if (!plan.weak_tasks_more) {
        for (std::size_t unit = 0; unit < weights.size(); ++unit) {
            weights[unit] = allowed(unit) ? k_full_weight : 0;
        }
        return weights;
    }
    long tried_sum = 0;
    int tried_count = 0;
    for (std::size_t unit = 0; unit < weights.size(); ++unit) {
        const RecentResults recent = unit < results.size() ? results[unit] : RecentResults{};
        if (!allowed(unit) || recent.attempts == 0) {
            continue;
        }
        // The miss rate scaled to k_full_weight and rounded to nearest, since half the attempts is
        // added before dividing. One miss in three gives a third of k_full_weight.
        const int rate = (k_full_weight * recent.misses + recent.attempts / 2) / recent.attempts;
        // The floor keeps a unit that is always answered right still drawable.
        weights[unit] = std::max(k_weight_floor, rate);
        tried_sum += weights[unit];
        ++tried_count;
    }
    // Untried allowed units get the rounded mean of the tried weights, so tried weights 30 and 51
    // give (81 + 1) / 2 = 41. Full weight applies when nothing has been tried.
    const int untried =
        tried_count == 0 ? k_full_weight : static_cast<int>((tried_sum + tried_count / 2) / tried_count);
    for (std::size_t unit = 0; unit < weights.size(); ++unit) {
        const bool tried = unit < results.size() && results[unit].attempts > 0;
        if (allowed(unit) && !tried) {
            weights[unit] = untried;
        }
    }
    return weights;
}

TaskDraw::TaskDraw(std::vector<TaskKind> unit_kinds, int tasks_per_unit)
    : unit_kinds_(std::move(unit_kinds)), tasks_per_unit_(std::max(1, tasks_per_unit)),
      recent_misses_(unit_kinds_.size()) {}

void TaskDraw::clear_results() {
    for (std::deque<bool>& misses : recent_misses_) {
        misses.clear();
    }
}

void TaskDraw::add_result(int task, bool correct) {
    // Negative tasks and tasks beyond the last unit are ignored.
    const int unit = task < 0 ? -1 : unit_of_task(task);
    if (unit < 0 || unit >= unit_count()) {
        return;
    }
    std::deque<bool>& misses = recent_misses_[static_cast<std::size_t>(unit)];
    // A true entry is a miss. The oldest entry drops out beyond k_recent_attempts.
    misses.push_back(!correct);
    if (misses.size() > static_cast<std::size_t>(k_recent_attempts)) {
        misses.pop_front();
    }
}

std::vector<RecentResults> TaskDraw::recent_results() const {
    std::vector<RecentResults> results;
    results.reserve(recent_misses_.size());
    for (const std::deque<bool>& misses : recent_misses_) {
        results.push_back(
            {static_cast<int>(misses.size()), static_cast<int>(std::ranges::count(misses, true))});
    }
    return results;
}

int TaskDraw::draw(RandomSource& random) const {
    const int last = unit_count() - 1;
    if (plan_ == DrawPlan{}) {
        return random.uniform(0, last);
    }
    const std::vector<int> weights = unit_weights(unit_kinds_, plan_, recent_results());
    if (!plan_.weak_tasks_more) {
        // Uniform over the allowed units: the n-th allowed one for a uniform n.
        std::vector<int> allowed;
        for (int unit = 0; unit <= last; ++unit) {
            if (weights[static_cast<std::size_t>(unit)] > 0) {
                allowed.push_back(unit);
            }
        }
        // This relies on at least one unit having a positive weight.
        return allowed[static_cast<std::size_t>(random.uniform(0, static_cast<int>(allowed.size()) - 1))];
    }
    const int total = std::accumulate(weights.begin(), weights.end(), 0);
    // Weights are subtracted until the point goes negative. With weights 2, 0, 3, point 1 gives
    // unit 0 and point 2 gives unit 2. A zero weight is never chosen.
    int point = random.uniform(0, total - 1);
    for (int unit = 0; unit <= last; ++unit) {
        point -= weights[static_cast<std::size_t>(unit)];
        if (point < 0) {
            return unit;
        }
    }
    return last;
}

} // namespace klangor
