#pragma once

#include "core/tempo_tracker.h"

#include <optional>
#include <vector>

namespace klangor {

// The adult's choice for one child and program: whether the tempo follows the child, and at what share
// right it aims.
struct TempoSetting {
    bool adaptive = false;
    double target_rate = 0.8;

    friend bool operator==(const TempoSetting&, const TempoSetting&) = default;
};

// Right by chance: klangor1 asks which of two melodies was played, klangor2's press is hardly ever right
// by luck.
inline constexpr double k_trainer1_guess_rate = 0.5;
inline constexpr double k_trainer2_guess_rate = 0.02;
// The rate at which the record's per-session thresholds are told, whatever the plan aims at, so the
// line over the weeks stays comparable when the adult changes the target.
inline constexpr double k_reported_threshold_rate = 0.8;

// The rates the plan offers: about 7, 8 or 9 of 10 right.
inline constexpr double k_tempo_targets[] = {0.7, 0.8, 0.9};

// One scored first attempt as the tracker needs it.
struct ScoredTempo {
    double tempo_ms = 0;
    bool correct = false;
};

// The tempo bar under the tracker's hand, for one trainer window: what the bar should move to after a
// scored first attempt, and when a move was the adult's (the tracker starts again there) rather than its
// own. Switched off it answers nothing, and the bar is the adult's alone. No clock, no widget.
class AdaptiveTempo {
public:
    // `guess_rate`: right by chance in this program (0.5 with two choices).
    explicit AdaptiveTempo(double guess_rate) : guess_rate_(guess_rate) {}

    // A session or a new plan: switched on, the estimate is rebuilt from the child's earlier first
    // attempts (oldest first) and starts two steps easier; without any, it starts at the bar's tempo.
    // Returns the tempo the bar moves to now, if any.
    std::optional<int> configure(TempoSetting setting, const std::vector<ScoredTempo>& history,
                                 int bar_tempo_ms);
    bool active() const { return tracker_.has_value(); }

    // A scored first attempt at `tempo_ms`: the tempo the bar moves to next, or nothing when switched off.
    std::optional<int> first_attempt_scored(double tempo_ms, bool correct);
    // The bar now stands at `tempo_ms`. A move the tracker did not ask for is the adult's: the tracker
    // starts again there.
    void bar_moved(int tempo_ms);

    // The current estimate of the child's threshold, ms; nothing when switched off.
    std::optional<double> threshold_ms() const;
    // At the end of a session: whether the child's threshold is clearly faster than where the session
    // started (the last session's threshold). What this session reached is then the mark for the next.
    bool session_ended_faster();

    // Faster means at least this much below the last threshold, beyond what one session's noise moves it.
    static constexpr double k_clearly_faster = 0.95;

    // Earlier sessions count a little less: the child may have changed in between (log tempo, SD).
    static constexpr double k_between_sessions_sd = 0.1;
    static constexpr int k_warm_up_steps = 2;

private:
    double guess_rate_;
    std::optional<TempoTracker> tracker_;
    std::optional<int> requested_tempo_ms_;
    std::optional<double> last_threshold_ms_;
};

// The threshold a session's first attempts show (ms), from a tracker that starts at the session's first
// tempo; nothing with fewer than `min_attempts` first attempts.
std::optional<double> session_threshold_ms(const std::vector<ScoredTempo>& first_attempts, double target_rate,
                                           double guess_rate, int min_attempts = 10);

} // namespace klangor
