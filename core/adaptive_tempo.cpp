/*
 * Puts a TempoTracker behind an on/off setting. configure builds the tracker, or drops it, and
 * replays the child's earlier first attempts. Each scored first attempt then sets a requested
 * tempo, and a bar move that differs from that request restarts the tracker. At a session's end,
 * the threshold is compared with the mark kept since the last call. session_threshold_ms runs a
 * separate tracker over one session's attempts.
 */
#include "core/adaptive_tempo.h"

namespace klangor {

namespace {

TempoTracker::Model model_for(double target_rate, double guess_rate) {
    TempoTracker::Model model;
    model.target_rate = target_rate;
    model.guess_rate = guess_rate;
    return model;
}

} // namespace

std::optional<int> AdaptiveTempo::configure(TempoSetting setting, const std::vector<ScoredTempo>& history,
                                            int bar_tempo_ms) {
    // Both are cleared first, so an earlier plan's request or mark never outlives a new configure,
    // even one that switches off.
    requested_tempo_ms_.reset();
    last_threshold_ms_.reset();
    if (!setting.adaptive) {
        tracker_.reset();
        return std::nullopt;
    }
    tracker_.emplace(model_for(setting.target_rate, guess_rate_), bar_tempo_ms);
    if (history.empty()) {
        return std::nullopt;
    }
    tracker_->restart_at(history.front().tempo_ms);
    for (const ScoredTempo& attempt : history) {
        tracker_->record(attempt.tempo_ms, attempt.correct);
    }
    // The mark is taken before widen and warm-up, so session_ended_faster compares against what
    // the history alone shows.
    last_threshold_ms_ = tracker_->threshold_ms();
    tracker_->widen(k_between_sessions_sd);
    tracker_->warm_up(k_warm_up_steps);
    requested_tempo_ms_ = tracker_->next_tempo_ms();
    return requested_tempo_ms_;
}

std::optional<int> AdaptiveTempo::first_attempt_scored(double tempo_ms, bool correct) {
    if (!tracker_) {
        return std::nullopt;
    }
    tracker_->record(tempo_ms, correct);
    requested_tempo_ms_ = tracker_->next_tempo_ms();
    return requested_tempo_ms_;
}

void AdaptiveTempo::bar_moved(int tempo_ms) {
    if (!tracker_) {
        return;
    }
    // An empty request never equals a tempo, so with none pending every move counts as the
    // adult's. E.g. with a request of 420 and the bar at 420, the request is cleared; with the bar
    // at 500, the tracker restarts at 500.
    if (requested_tempo_ms_ == tempo_ms) {
        requested_tempo_ms_.reset(); // the tracker's own move
        return;
    }
    requested_tempo_ms_.reset();
    tracker_->restart_at(tempo_ms);
}

std::optional<double> AdaptiveTempo::threshold_ms() const {
    if (!tracker_) {
        return std::nullopt;
    }
    return tracker_->threshold_ms();
}

bool AdaptiveTempo::session_ended_faster() {
    if (!tracker_) {
        return false;
    }
    const double now = tracker_->threshold_ms();
    // With a last threshold of 400 ms, only one below 380 counts. Without a mark, e.g. after a
    // configure with no history, the result is false, but the mark is set for the next call.
    const bool faster = last_threshold_ms_ && now < *last_threshold_ms_ * k_clearly_faster;
    last_threshold_ms_ = now;
    return faster;
}

std::optional<double> session_threshold_ms(const std::vector<ScoredTempo>& first_attempts, double target_rate,
                                           double guess_rate, int min_attempts) {
    // The empty check also guards front() when min_attempts is 0 or less.
    if (first_attempts.empty() || static_cast<int>(first_attempts.size()) < min_attempts) {
        return std::nullopt;
    }
    TempoTracker tracker(model_for(target_rate, guess_rate), first_attempts.front().tempo_ms);
    for (const ScoredTempo& attempt : first_attempts) {
        tracker.record(attempt.tempo_ms, attempt.correct);
    }
    return tracker.threshold_ms();
}

} // namespace klangor
