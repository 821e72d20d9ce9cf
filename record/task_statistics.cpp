/*
 * Summarises how a child did per task: first attempts inside the period are counted per (program,
 * task) in a map, each entry getting its kind from the table when created. The entries are then
 * copied out and sorted by program, then by kind, then by miss rate descending, attempts
 * descending and task ascending.
 */
#include "record/task_statistics.h"

#include <algorithm>
#include <tuple>

namespace klangor {
namespace {

// Unknown kinds come after the known ones.
int kind_order(const std::optional<TaskKind>& kind) {
    return kind ? static_cast<int>(*kind) : k_task_kind_count;
}

// a misses more often than b: a.misses / a.attempts > b.misses / b.attempts, compared without division.
bool misses_more_often(const TaskStatistics& a, const TaskStatistics& b) {
    // Cross-multiplied in 64 bits, so zero attempts divide nothing and large counts cannot
    // overflow int. Example: 3 misses of 4 against 5 of 10 gives 3*10=30 > 5*4=20, so a comes
    // first.
    return static_cast<std::int64_t>(a.misses()) * b.attempts >
           static_cast<std::int64_t>(b.misses()) * a.attempts;
}

} // namespace

std::vector<TaskStatistics> task_statistics(const std::vector<AttemptRow>& attempts,
                                            const TaskKindTable& kinds, const Period& period) {
    std::map<std::pair<Program, int>, TaskStatistics> by_task;
    for (const AttemptRow& row : attempts) {
        // Repeats and times outside [from_ms, to_ms) are skipped.
        if (!row.attempt.first_attempt || !period.holds(row.attempt.time_ms)) {
            continue;
        }
        const std::pair<Program, int> key{row.program, row.attempt.task};
        TaskStatistics& stats = by_task[key];
        // Zero attempts means operator[] just created the entry, so program, task and kind are
        // filled in once.
        if (stats.attempts == 0) {
            stats.program = row.program;
            stats.task = row.attempt.task;
            const auto kind = kinds.find(key);
            if (kind != kinds.end()) {
                stats.kind = kind->second;
            }
        }
        ++stats.attempts;
        stats.correct += row.attempt.correct ? 1 : 0;
    }
    std::vector<TaskStatistics> result;
    result.reserve(by_task.size());
    for (const auto& [key, stats] : by_task) {
        result.push_back(stats);
    }
    std::ranges::sort(result, [](const TaskStatistics& a, const TaskStatistics& b) {
        const auto group_a = std::make_tuple(static_cast<int>(a.program), kind_order(a.kind));
        const auto group_b = std::make_tuple(static_cast<int>(b.program), kind_order(b.kind));
        if (group_a != group_b) {
            return group_a < group_b;
        }
        // Neither rate higher means equal rates; the ties then fall to attempts and task number,
        // which keeps the ordering strict.
        if (misses_more_often(a, b) || misses_more_often(b, a)) {
            return misses_more_often(a, b);
        }
        return a.attempts != b.attempts ? a.attempts > b.attempts : a.task < b.task;
    });
    return result;
}

} // namespace klangor
