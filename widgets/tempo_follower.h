#pragma once

#include "core/adaptive_tempo.h"
#include "record/record_types.h"
#include "record/training_record.h"

#include <cstdint>

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QScrollBar;

namespace klangor {

// The child's first attempts in `program` as the tempo tracker rebuilds its estimate from them: the newest
// k_tempo_history, oldest first.
inline constexpr std::size_t k_tempo_history = 120;
std::vector<ScoredTempo> tempo_history(const TrainingRecord& record, std::int64_t child_id, Program program);

// Moves the tempo bar after each scored first attempt when the chosen child's plan lets the tempo follow
// the child, exactly as the adult would move it: the bar's own change handler sets `tempo` and
// `half_tempo`. A move by hand starts the tracker again at that tempo. GUI thread only.
class TempoFollower : public QObject {
public:
    explicit TempoFollower(Program program);

    // The bar to move and to watch; set once the settings panel exists.
    void attach(QScrollBar& tempo_bar);
    // The plan for this program and the child's earlier first attempts in it, oldest first.
    void configure(const TempoSetting& setting, const std::vector<ScoredTempo>& history);
    // Every scored attempt; only first attempts count (a klangor2 repeat is practice).
    void attempt_scored(const Attempt& attempt);

    const AdaptiveTempo& tempo() const { return tempo_; }
    // The end screen's sentence when the tempo got faster than last time, else empty; the session's
    // threshold becomes the mark for the next.
    QString session_end_sentence();

    // Right by chance: klangor1 asks which of two melodies, klangor2 has hardly any guessing.
    static double guess_rate(Program program) {
        return program == Program::klangor1 ? k_trainer1_guess_rate : k_trainer2_guess_rate;
    }

private:
    int bar_tempo() const;
    void move_bar(std::optional<int> tempo_ms);

    AdaptiveTempo tempo_;
    QScrollBar* bar_ = nullptr;
};

} // namespace klangor
