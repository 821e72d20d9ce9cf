#pragma once

#include "core/pattern_notation.h"

#include <array>
#include <string_view>
#include <vector>

namespace klangor {

// What a task practises, read from its catalogue line.
enum class TaskKind { rhythm = 0, pitch = 1, loudness = 2 };

constexpr int k_task_kind_count = 3;
constexpr std::array<TaskKind, k_task_kind_count> k_task_kinds{TaskKind::rhythm, TaskKind::pitch,
                                                               TaskKind::loudness};

// Loud and soft tones make a loudness task; notes on more than one level a pitch task; notes of one
// level that differ only in length (and rests) a rhythm task.
constexpr TaskKind task_kind(const CataloguePattern& pattern) {
    int level = 0;
    bool several_levels = false;
    for (int n = 0; n < pattern.count; ++n) {
        const CatalogueNote& note = pattern.notes.at(static_cast<std::size_t>(n));
        if (note.kind == PitchKind::loud || note.kind == PitchKind::soft) {
            return TaskKind::loudness;
        }
        if (note.kind == PitchKind::level) {
            several_levels = several_levels || (level != 0 && note.level != level);
            level = note.level;
        }
    }
    return several_levels ? TaskKind::pitch : TaskKind::rhythm;
}

// Each task's kind, index = task number, of a catalogue of `task_count` tasks read through `pattern_of`.
inline std::vector<TaskKind> catalogue_task_kinds(int task_count,
                                                  const CataloguePattern& (*pattern_of)(int)) {
    std::vector<TaskKind> kinds;
    kinds.reserve(static_cast<std::size_t>(task_count));
    for (int task = 0; task < task_count; ++task) {
        kinds.push_back(task_kind(pattern_of(task)));
    }
    return kinds;
}

// The kind's German name as the adult reads it (UTF-8): "Rhythmus", "Tonhöhe", "Lautstärke".
constexpr std::string_view task_kind_name(TaskKind kind) {
    switch (kind) {
    case TaskKind::pitch:
        return "Tonhöhe";
    case TaskKind::loudness:
        return "Lautstärke";
    case TaskKind::rhythm:
        break;
    }
    return "Rhythmus";
}

// The word the record stores for the kind; it never changes with the captions.
constexpr std::string_view task_kind_key(TaskKind kind) {
    switch (kind) {
    case TaskKind::pitch:
        return "pitch";
    case TaskKind::loudness:
        return "loudness";
    case TaskKind::rhythm:
        break;
    }
    return "rhythm";
}

} // namespace klangor
