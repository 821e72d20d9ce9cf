#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace klangor {

// The columns of the tables the shared record's sync carries, one list per table, named as on the server.
// Every query of the sync is built from these lists and every place in a row is found by name in them,
// so a column added to a list goes everywhere at once and none is counted by hand.

// How a value travels between the two records.
enum class SyncCarried {
    as_is,
    nullable_real, // a real that may be missing: NULL stays NULL on the other side
};

struct SyncColumn {
    std::string_view name;      // on the server
    std::string_view pulled_as; // what a pull selects on the server
    std::string_view sent_as{}; // what a send selects here (attempts only)
    std::string_view cast{};    // the server type a sent value is cast to (attempts only)
    bool flag = false;          // a boolean on the server, 0 or 1 here
    SyncCarried carried = SyncCarried::as_is;
};

// klangor.children
inline constexpr std::array k_child_columns{
    SyncColumn{"id", "id::text"},
    SyncColumn{"name", "name"},
    SyncColumn{"created_ms", "created_ms"},
};

// klangor.sessions
inline constexpr std::array k_session_columns{
    SyncColumn{"id", "id::text"},       SyncColumn{"child_id", "child_id::text"},
    SyncColumn{"program", "program"},   SyncColumn{"started_ms", "started_ms"},
    SyncColumn{"ended_ms", "ended_ms"},
};

// klangor.erased_children
inline constexpr std::array k_erased_child_columns{
    SyncColumn{"id", "id"},
};

// klangor.attempts; here the ids are the attempt's and its session's uuid.
inline constexpr std::array k_attempt_columns{
    SyncColumn{"id", "id::text", "a.uuid", "uuid"},
    SyncColumn{"session_id", "session_id::text", "s.uuid", "uuid"},
    SyncColumn{"time_ms", "time_ms", "a.time_ms", "bigint"},
    SyncColumn{"task", "task", "a.task", "integer"},
    SyncColumn{"tempo_ms", "tempo_ms", "a.tempo_ms", "float8"},
    SyncColumn{"articulation", "articulation", "a.articulation", "float8"},
    SyncColumn{"instrument", "instrument", "a.instrument", "text"},
    SyncColumn{"sound_mode", "sound_mode", "a.sound_mode", "text"},
    SyncColumn{"first_attempt", "first_attempt::integer", "a.first_attempt", "integer", true},
    SyncColumn{"correct", "correct::integer", "a.correct", "integer", true},
    SyncColumn{"answer_ms", "answer_ms", "a.answer_ms", "float8", false, SyncCarried::nullable_real},
    SyncColumn{"offset_ms", "offset_ms", "a.offset_ms", "float8", false, SyncCarried::nullable_real},
    SyncColumn{"window_open_ms", "window_open_ms", "a.window_open_ms", "float8", false,
               SyncCarried::nullable_real},
    SyncColumn{"window_close_ms", "window_close_ms", "a.window_close_ms", "float8", false,
               SyncCarried::nullable_real},
};

// The place of column `name` in `columns`; a name not in the list stops the build.
template <std::size_t N>
consteval int sync_column_index(const std::array<SyncColumn, N>& columns, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (columns[i].name == name) {
            return static_cast<int>(i);
        }
    }
    throw std::invalid_argument("no such column in the sync's list");
}

} // namespace klangor
