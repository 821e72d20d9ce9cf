/*
 * Binds an AdaptiveTempo to the tempo scroll bar, whose position runs opposite to the tempo. Every
 * change of the bar, by hand or set here, reaches the tracker through bar_moved. The tracker's
 * proposals reach the bar only through setValue, so the bar's own handlers apply them.
 */
#include "widgets/tempo_follower.h"

#include "core/settings_controls.h"

#include <QScrollBar>

namespace klangor {
namespace {

// The bar's position for a tempo and back: tempo = 2000 - position.
constexpr int k_bar_sum = SettingsControls::k_tempo_min + SettingsControls::k_tempo_max;

} // namespace

// Filters in the record's order, then erases from the front, so only the newest k_tempo_history
// entries stay. Attempts without a positive tempo are left out.
std::vector<ScoredTempo> tempo_history(const TrainingRecord& record, std::int64_t child_id, Program program) {
    std::vector<ScoredTempo> history;
    for (const AttemptRow& row : record.child_attempts(child_id)) {
        if (row.program == program && row.attempt.first_attempt && row.attempt.tempo_ms > 0) {
            history.push_back({row.attempt.tempo_ms, row.attempt.correct});
        }
    }
    if (history.size() > k_tempo_history) {
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(k_tempo_history));
    }
    return history;
}

TempoFollower::TempoFollower(Program program) : tempo_(guess_rate(program)) {}

void TempoFollower::attach(QScrollBar& tempo_bar) {
    bar_ = &tempo_bar;
    connect(bar_, &QScrollBar::valueChanged, this,
            [this](int position) { tempo_.bar_moved(k_bar_sum - position); });
}

int TempoFollower::bar_tempo() const {
    return bar_ != nullptr ? k_bar_sum - bar_->value() : 1000;
}

void TempoFollower::configure(const TempoSetting& setting, const std::vector<ScoredTempo>& history) {
    move_bar(tempo_.configure(setting, history, bar_tempo()));
}

QString TempoFollower::session_end_sentence() {
    return tempo_.session_ended_faster() ? QStringLiteral("Dein Tempo war schneller als beim letzten Mal!")
                                         : QString();
}

void TempoFollower::attempt_scored(const Attempt& attempt) {
    // Repeats, and attempts that arrive before attach, leave the tracker untouched.
    if (!attempt.first_attempt || bar_ == nullptr) {
        return;
    }
    move_bar(tempo_.first_attempt_scored(attempt.tempo_ms, attempt.correct));
}

// An empty proposal means the bar is not moved.
void TempoFollower::move_bar(std::optional<int> next) {
    if (!next || bar_ == nullptr) {
        return;
    }
    if (bar_tempo() == *next) {
        tempo_.bar_moved(*next); // no change signal comes for a bar that stays
        return;
    }
    bar_->setValue(k_bar_sum - *next);
}

} // namespace klangor
