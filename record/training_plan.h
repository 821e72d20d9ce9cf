#pragma once

#include "core/adaptive_tempo.h"
#include "core/task_draw.h"
#include "record/record_types.h"

#include <QString>
#include <QStringList>

#include <array>

namespace klangor {

// The adult's plan for one child, kept in the record and applied in both programs. The default is no plan:
// every kind of task, drawn uniformly, no session goal. Any thread; a plain value.
struct TrainingPlan {
    DrawPlan draw;
    int session_goal = 0; // exercises per session; 0: no goal
    // Whether the tempo follows the child, for each program on its own (klangor1, klangor2): the two
    // skills differ.
    std::array<TempoSetting, 2> tempo{};
    // Kinds stored by a newer version that this one does not know; saved back unchanged.
    QStringList unknown_kinds;

    friend bool operator==(const TrainingPlan&, const TrainingPlan&) = default;
};

inline TempoSetting& tempo_setting(TrainingPlan& plan, Program program) {
    return plan.tempo.at(program == Program::klangor1 ? 0 : 1);
}
inline const TempoSetting& tempo_setting(const TrainingPlan& plan, Program program) {
    return plan.tempo.at(program == Program::klangor1 ? 0 : 1);
}

// The longest session goal the plan dialog offers.
constexpr int k_max_session_goal = 500;

} // namespace klangor
