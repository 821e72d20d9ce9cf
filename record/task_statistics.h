#pragma once

#include "core/task_kind.h"
#include "record/record_types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace klangor {

// A stretch of time, ms since 1970 UTC: from_ms inclusive, to_ms exclusive.
struct Period {
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    bool holds(std::int64_t ms) const { return ms >= from_ms && ms < to_ms; }
};

// How one task went for a child in a period, counted over first attempts (a repeat is practice).
struct TaskStatistics {
    Program program = Program::klangor1;
    int task = 0;
    std::optional<TaskKind> kind; // empty where the record does not know the task's kind
    int attempts = 0;
    int correct = 0;

    int misses() const { return attempts - correct; }
    friend bool operator==(const TaskStatistics&, const TaskStatistics&) = default;
};

using TaskKindTable = std::map<std::pair<Program, int>, TaskKind>;

// Every task with a first attempt in `period`, grouped by program and then by kind (rhythm, pitch,
// loudness, unknown), each group with the tasks missed most first: by error rate, then by more attempts,
// then by task number. Any thread.
std::vector<TaskStatistics> task_statistics(const std::vector<AttemptRow>& attempts,
                                            const TaskKindTable& kinds, const Period& period);

} // namespace klangor
