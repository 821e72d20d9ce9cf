#pragma once

#include "core/random_source.h"
#include "core/task_kind.h"

#include <array>
#include <deque>
#include <vector>

namespace klangor {

// What the adult chose for a child's practice: which kinds of task come, and whether tasks the child
// often misses come more often.
struct DrawPlan {
    std::array<bool, k_task_kind_count> kinds{true, true, true};
    bool weak_tasks_more = false;

    bool allows(TaskKind kind) const { return kinds.at(static_cast<std::size_t>(kind)); }
    friend bool operator==(const DrawPlan&, const DrawPlan&) = default;
};

// How a task went lately: its last first attempts, at most k_recent_attempts of them.
struct RecentResults {
    int attempts = 0;
    int misses = 0;
};

// Weights count in thousandths of a draw's share.
constexpr int k_full_weight = 1000;
// A task is weighed by its error rate over this many of its last first attempts...
constexpr int k_recent_attempts = 10;
// ...but never below a tenth, so a task the child always gets right still comes now and then.
constexpr int k_weight_floor = 100;

// Each unit's weight in thousandths: 0 for a unit the plan does not allow; with weak_tasks_more off,
// k_full_weight for each allowed one; with it on, the error rate (rounded half up), at least the floor,
// and for an allowed unit never tried the rounded mean of the tried allowed units (k_full_weight when none
// was tried). A plan that allows no unit allows them all, so the exercise never runs dry.
std::vector<int> unit_weights(const std::vector<TaskKind>& unit_kinds, const DrawPlan& plan,
                              const std::vector<RecentResults>& results);

// Draws what a program plays next: trainer 1 a pair (two tasks per unit), trainer 2 a task (one). With
// the default plan it draws exactly as the program always has: one uniform draw over all units. GUI
// thread only.
class TaskDraw {
public:
    TaskDraw(std::vector<TaskKind> unit_kinds, int tasks_per_unit);

    int unit_count() const { return static_cast<int>(unit_kinds_.size()); }
    int unit_of_task(int task) const { return task / tasks_per_unit_; }
    const std::vector<TaskKind>& unit_kinds() const { return unit_kinds_; }

    void set_plan(const DrawPlan& plan) { plan_ = plan; }
    const DrawPlan& plan() const { return plan_; }

    // Forgets every result (another child was chosen).
    void clear_results();
    // One scored first attempt of `task`, in the order they were made; numbers outside the catalogue are
    // ignored.
    void add_result(int task, bool correct);
    std::vector<RecentResults> recent_results() const;

    // The unit (pair or task) to play next, drawn with one call of `random`.
    int draw(RandomSource& random) const;

private:
    std::vector<TaskKind> unit_kinds_;
    int tasks_per_unit_;
    DrawPlan plan_;
    // Per unit, its last outcomes (true: missed), oldest first.
    std::vector<std::deque<bool>> recent_misses_;
};

} // namespace klangor
