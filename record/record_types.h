#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

// Plain values that go into and come out of the training record. Any thread; no shared state.
namespace klangor {

// Which program an exercise ran in; stored as its number.
enum class Program { klangor1 = 1, klangor2 = 2 };

enum class SoundMode { midi, wav };

struct Child {
    std::int64_t id = 0;
    QString name;
    QString uuid; // names the child on every computer; empty for a row that has none yet
};

// One scored exercise, as the program hands it over when it scores.
struct Attempt {
    std::int64_t time_ms = 0; // ms since 1970-01-01 UTC, when it was scored
    int task = 0;             // catalogue number 0..55
    double tempo_ms = 0.0;    // length of one beat
    double articulation = 0.0;
    std::string instrument; // file name of the instrument, "piano.wav"
    SoundMode sound_mode = SoundMode::midi;
    bool first_attempt = true; // false for a repeat of the same pattern
    bool correct = false;      // trainer 1: right answer; trainer 2: hit

    // Trainer 1: ms from the end of the melody to the answer.
    std::optional<double> answer_ms;
    // Trainer 2: the press minus the heard onset of the last tone (ms, negative = early); empty without a
    // press. The window's bounds are relative to the same onset.
    std::optional<double> offset_ms;
    std::optional<double> window_open_ms;
    std::optional<double> window_close_ms;

    friend bool operator==(const Attempt&, const Attempt&) = default;
};

// An attempt as read back, with where it belongs.
struct AttemptRow {
    std::int64_t id = 0;
    std::int64_t session_id = 0;
    Program program = Program::klangor1;
    Attempt attempt;
};

// One session of one program, with its counts for the progress chart.
struct SessionSummary {
    std::int64_t id = 0;
    Program program = Program::klangor1;
    std::int64_t started_ms = 0;
    std::optional<std::int64_t> ended_ms; // empty when the program did not close properly
    int attempts = 0;
    int first_attempts = 0;
    int first_attempts_correct = 0;
    // The session goal it reached and when; empty for a session that ran without a goal or stopped short.
    std::optional<int> goal;
    std::optional<std::int64_t> completed_ms;
};

// A scored first attempt, as the task draw weighs it.
struct TaskOutcome {
    int task = 0;
    bool correct = false;
};

} // namespace klangor
