#pragma once

// The notation the task catalogues are written in, read at compile time so that a mistyped line
// stops the build instead of reaching a child's screen.
//
// A note is "column:pitch", pitch a level 1..6, R (rest), L (loud tone) or S (soft tone), with a
// trailing "½" for a half-beat note. Level rows are "level→row" pairs such as "2→192, 4→152",
// or "–" when every note stands in the area's default row.

#include "core/tomapaneli.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace klangor {

enum class PitchKind : std::uint8_t { level, rest, loud, soft };

struct CatalogueNote {
    int column = 0; // grid column 1..17
    PitchKind kind = PitchKind::rest;
    int level = 0; // 1..6 when kind is level
    bool half_beat = false;
    int design_row = 0; // the row's design value (42, 72 / 232, 192, 152, 112)
    std::int32_t shape = shapes::normal;
};

constexpr int k_max_catalogue_notes = 16;

struct CataloguePattern {
    std::array<CatalogueNote, k_max_catalogue_notes> notes{};
    int count = 0;
};

// One line of a catalogue table as printed: task, the slots its notes fill, level rows, notes.
struct CatalogueLine {
    int task;
    int first_slot;
    int last_slot;
    std::string_view level_rows;
    std::string_view notes;
};

namespace notation {

constexpr std::string_view k_half = "½";
constexpr std::string_view k_arrow = "→";
constexpr std::string_view k_none = "–";

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int read_number(std::string_view text, std::size_t& at) {
    if (at >= text.size() || !is_digit(text[at])) {
        throw std::invalid_argument("catalogue: number expected");
    }
    int value = 0;
    while (at < text.size() && is_digit(text[at])) {
        value = value * 10 + (text[at++] - '0');
    }
    return value;
}

constexpr void skip_separators(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',')) {
        ++at;
    }
}

// Design row per level (index 1..6); 0 where the level takes the default row.
using LevelRows = std::array<int, 7>;

constexpr LevelRows parse_level_rows(std::string_view text) {
    LevelRows rows{};
    if (text == k_none) {
        return rows;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const int level = read_number(text, at);
        if (text.substr(at, k_arrow.size()) != k_arrow || level < 1 || level > 6) {
            throw std::invalid_argument("catalogue: level→row expected");
        }
        at += k_arrow.size();
        rows[static_cast<std::size_t>(level)] = read_number(text, at);
        skip_separators(text, at);
    }
    return rows;
}

// Reads a pattern and checks the catalogue's rules: the first note in column 1, each note one column
// per half beat after the one before, rests and loud tones on the beat, the last note on the beat.
constexpr CataloguePattern parse_pattern(std::string_view notes, const LevelRows& level_rows,
                                         int default_row) {
    CataloguePattern pattern;
    std::size_t at = 0;
    int expected_column = 1;
    while (at < notes.size()) {
        if (pattern.count == k_max_catalogue_notes) {
            throw std::invalid_argument("catalogue: too many notes");
        }
        CatalogueNote note;
        note.column = read_number(notes, at);
        if (at >= notes.size() || notes[at] != ':') {
            throw std::invalid_argument("catalogue: ':' expected");
        }
        ++at;
        if (at >= notes.size()) {
            throw std::invalid_argument("catalogue: pitch expected");
        }
        const char pitch = notes[at];
        if (pitch == 'R' || pitch == 'L' || pitch == 'S') {
            note.kind = pitch == 'R' ? PitchKind::rest : pitch == 'L' ? PitchKind::loud : PitchKind::soft;
            ++at;
        } else {
            note.kind = PitchKind::level;
            note.level = read_number(notes, at);
            if (note.level < 1 || note.level > 6) {
                throw std::invalid_argument("catalogue: level out of 1..6");
            }
        }
        if (notes.substr(at, k_half.size()) == k_half) {
            note.half_beat = true;
            at += k_half.size();
        }
        if (note.column != expected_column) {
            throw std::invalid_argument("catalogue: column does not follow the half beats before it");
        }
        if (note.half_beat && note.kind != PitchKind::level && note.kind != PitchKind::soft) {
            throw std::invalid_argument("catalogue: rests and loud tones are beat notes");
        }
        expected_column += note.half_beat ? 1 : 2;
        note.shape = note.half_beat                 ? shapes::narrow
                     : note.kind == PitchKind::loud ? shapes::tall
                                                    : shapes::normal;
        const int level_row =
            note.kind == PitchKind::level ? level_rows[static_cast<std::size_t>(note.level)] : 0;
        note.design_row = level_row != 0 ? level_row : default_row;
        pattern.notes[static_cast<std::size_t>(pattern.count++)] = note;
        skip_separators(notes, at);
    }
    if (pattern.count == 0 || pattern.notes[static_cast<std::size_t>(pattern.count - 1)].half_beat) {
        throw std::invalid_argument("catalogue: a pattern ends on a beat note");
    }
    if (expected_column - 2 > 17) {
        throw std::invalid_argument("catalogue: note beyond column 17");
    }
    return pattern;
}

// Reads a whole table; the slot range of each line must match its number of notes and the task
// numbers must run 0, 1, 2, ... `first_slot_of(task)` gives where each task starts.
template <std::size_t N, typename FirstSlot, typename RowsOf>
constexpr std::array<CataloguePattern, N> parse_catalogue(const std::array<CatalogueLine, N>& lines,
                                                          FirstSlot first_slot_of, RowsOf level_rows_of,
                                                          int default_row) {
    std::array<CataloguePattern, N> patterns{};
    for (std::size_t i = 0; i < N; ++i) {
        const CatalogueLine& line = lines[i];
        if (line.task != static_cast<int>(i) || line.first_slot != first_slot_of(line.task)) {
            throw std::invalid_argument("catalogue: task numbers or first slots out of order");
        }
        patterns[i] = parse_pattern(line.notes, level_rows_of(line.level_rows), default_row);
        if (line.last_slot - line.first_slot + 1 != patterns[i].count) {
            throw std::invalid_argument("catalogue: slot range does not match the notes");
        }
    }
    return patterns;
}

} // namespace notation
} // namespace klangor
