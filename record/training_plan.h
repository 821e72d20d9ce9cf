#pragma once

#include "core/task_draw.h"

#include <QString>
#include <QStringList>

namespace klangor {

// The adult's plan for one child, kept in the record and applied in both programs. The default is no plan:
// every kind of task, drawn uniformly, no session goal. Any thread; a plain value.
struct TrainingPlan {
    DrawPlan draw;
    int session_goal = 0; // exercises per session; 0: no goal
    // Kinds stored by a newer version that this one does not know; saved back unchanged.
    QStringList unknown_kinds;

    friend bool operator==(const TrainingPlan&, const TrainingPlan&) = default;
};

// The longest session goal the plan dialog offers.
constexpr int k_max_session_goal = 500;

} // namespace klangor
