#pragma once

#include <cstddef>
#include <vector>

namespace klangor {

// Follows one child's tempo threshold from its scored first attempts and picks the tempo of the next
// exercise so that the child answers about the target share right.
//
// The child is modelled by a logistic over the logarithm of the tempo (a slower tempo, more milliseconds,
// is easier): p(right) = guess + (1 - guess - lapse) * F(slope * (log tempo - threshold) + c), with c
// chosen so that p(right) at the threshold is the target rate. The tracker keeps a posterior over the
// log threshold on a fixed grid, for a few slopes at once, so it needs no knowledge of how steep the
// child's curve is. A small lapse rate in the model keeps one wrong answer at an easy tempo from moving
// the estimate far; a little widening after every trial lets the estimate follow a child who learns.
// The next tempo is the estimate itself: holding the child at the threshold holds the target rate.
// Deterministic and free of any clock; one per child and program.
class TempoTracker {
public:
    struct Model {
        double target_rate = 0.8;       // share right to hold: 0.7, 0.8 or 0.9
        double guess_rate = 0.5;        // right by chance: 0.5 with two choices, near 0 without
        double lapse_rate = 0.04;       // wrong although the tempo is easy
        double drift_per_trial = 0.012; // widening of the log threshold after each trial (SD)
        // The slopes of the logistic (per unit of log tempo) the child may have, geometrically spaced: from
        // one who barely notices a doubling of the tempo to one who goes from guessing to sure within 20 %.
        double slope_low = 3.0;
        double slope_high = 16.0;
        int slope_count = 3;
    };

    static constexpr int k_tempo_min_ms = 200;
    static constexpr int k_tempo_max_ms = 1800;
    static constexpr int k_tempo_grid_ms = 10;
    // One warm-up step makes the tempo this much slower (in log tempo, about 10 %).
    static constexpr double k_warm_up_step = 0.1;

    // A tracker that starts at `start_tempo_ms` knowing nothing else about the child.
    TempoTracker(Model model, double start_tempo_ms);

    // The adult set the tempo by hand: forget everything and start again there.
    void restart_at(double tempo_ms);
    // Start from a known threshold (an earlier session's), the first `easier_steps` exercises slower
    // so the child warms up.
    void warm_up_from(double threshold_ms, int easier_steps);
    // Keep the estimate, but make the next `easier_steps` exercises slower so the child warms up.
    void warm_up(int easier_steps);
    // Loosens the estimate, e.g. between sessions, when the child may have changed.
    void widen(double log_sd);

    // One scored first attempt at `tempo_ms`.
    void record(double tempo_ms, bool right);

    // The tempo for the next exercise: on the bar's 10 ms grid within 200..1800 ms.
    int next_tempo_ms() const;
    // The tempo at which the child is estimated to answer at the target rate (not clamped to the bar);
    // before any answer, where the start put it.
    double threshold_ms() const;
    // How sure that is: the standard deviation of the estimate's natural logarithm (0.1 is about 10 %).
    double threshold_log_sd() const;
    int trials() const { return trials_; }
    const Model& model() const { return model_; }

    // A tempo in ms rounded to the bar's grid and clamped to its range.
    static int to_bar_tempo(double tempo_ms);

private:
    void reset_prior(double centre_log, double sd_log);
    double probability_right(double log_tempo, double log_threshold, std::size_t slope) const;
    void spread(double sd_log);
    void update_summary();

    Model model_;
    std::vector<double> slopes_;
    std::vector<double> offsets_;   // per slope: logit of F at the threshold
    std::vector<double> posterior_; // [slope][threshold] flattened
    double start_log_ = 0;          // where the last restart or warm-up put the threshold
    double mean_log_ = 0;
    double sd_log_ = 0;
    int warm_up_left_ = 0;
    int trials_ = 0;
};

} // namespace klangor
