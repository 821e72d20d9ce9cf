#include "core/tempo_tracker.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace klangor {

namespace {

// The log-threshold grid reaches beyond the bar on both sides, so a child who cannot follow even the
// slowest tempo (or beats the fastest) does not pile the estimate up at the grid's edge.
constexpr double k_grid_low_ms = 100;
constexpr double k_grid_high_ms = 4000;
constexpr double k_grid_step = 0.01;
// How unsure a fresh start is, and a start from a known threshold, in log tempo (SD).
constexpr double k_fresh_sd = 0.7;
constexpr double k_known_sd = 0.2;
// A floor under the prior so a threshold far from the start is never ruled out.
constexpr double k_prior_floor = 1e-4;
// F of the logistic at the threshold is kept inside this margin for targets the model can hardly reach.
constexpr double k_f_margin = 0.02;

int grid_size() {
    return static_cast<int>(std::lround(std::log(k_grid_high_ms / k_grid_low_ms) / k_grid_step)) + 1;
}

double grid_log(int index) {
    return std::log(k_grid_low_ms) + index * k_grid_step;
}

} // namespace

TempoTracker::TempoTracker(Model model, double start_tempo_ms) : model_(model) {
    const int slope_count = std::max(1, model_.slope_count);
    for (int i = 0; i < slope_count; ++i) {
        const double fraction = slope_count > 1 ? static_cast<double>(i) / (slope_count - 1) : 0.0;
        slopes_.push_back(model_.slope_low * std::pow(model_.slope_high / model_.slope_low, fraction));
    }
    const double span = 1.0 - model_.guess_rate - model_.lapse_rate;
    const double f_at_threshold =
        std::clamp((model_.target_rate - model_.guess_rate) / span, k_f_margin, 1.0 - k_f_margin);
    const double logit = std::log(f_at_threshold / (1.0 - f_at_threshold));
    offsets_.assign(slopes_.size(), logit);
    posterior_.assign(slopes_.size() * static_cast<std::size_t>(grid_size()), 0.0);
    restart_at(start_tempo_ms);
}

void TempoTracker::restart_at(double tempo_ms) {
    start_log_ = std::log(std::clamp(tempo_ms, k_grid_low_ms, k_grid_high_ms));
    reset_prior(start_log_, k_fresh_sd);
    warm_up_left_ = 0;
    trials_ = 0;
}

void TempoTracker::warm_up_from(double threshold_ms, int easier_steps) {
    start_log_ = std::log(std::clamp(threshold_ms, k_grid_low_ms, k_grid_high_ms));
    reset_prior(start_log_, k_known_sd);
    warm_up_left_ = std::max(0, easier_steps);
    trials_ = 0;
}

void TempoTracker::warm_up(int easier_steps) {
    warm_up_left_ = std::max(0, easier_steps);
}

void TempoTracker::widen(double log_sd) {
    if (log_sd > 0) {
        spread(log_sd);
        update_summary();
    }
}

void TempoTracker::reset_prior(double centre_log, double sd_log) {
    const int size = grid_size();
    for (std::size_t s = 0; s < slopes_.size(); ++s) {
        for (int i = 0; i < size; ++i) {
            const double z = (grid_log(i) - centre_log) / sd_log;
            posterior_[s * size + i] = std::exp(-0.5 * z * z) + k_prior_floor;
        }
    }
    update_summary();
}

double TempoTracker::probability_right(double log_tempo, double log_threshold, std::size_t slope) const {
    const double span = 1.0 - model_.guess_rate - model_.lapse_rate;
    const double z = slopes_[slope] * (log_tempo - log_threshold) + offsets_[slope];
    return model_.guess_rate + span / (1.0 + std::exp(-z));
}

void TempoTracker::record(double tempo_ms, bool right) {
    const double x = std::log(std::max(tempo_ms, 1.0));
    const int size = grid_size();
    for (std::size_t s = 0; s < slopes_.size(); ++s) {
        for (int i = 0; i < size; ++i) {
            const double p = probability_right(x, grid_log(i), s);
            posterior_[s * size + i] *= right ? p : 1.0 - p;
        }
    }
    spread(model_.drift_per_trial);
    update_summary();
    warm_up_left_ = std::max(0, warm_up_left_ - 1);
    ++trials_;
}

void TempoTracker::spread(double sd_log) {
    if (sd_log <= 0) {
        return;
    }
    const double sigma = sd_log / k_grid_step;
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel;
    for (int k = -reach; k <= reach; ++k) {
        kernel.push_back(std::exp(-0.5 * (k / sigma) * (k / sigma)));
    }
    const int size = grid_size();
    std::vector<double> row(static_cast<std::size_t>(size));
    for (std::size_t s = 0; s < slopes_.size(); ++s) {
        double* values = &posterior_[s * size];
        for (int i = 0; i < size; ++i) {
            double sum = 0;
            double weight = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int j = i + k;
                if (j >= 0 && j < size) {
                    sum += kernel[k + reach] * values[j];
                    weight += kernel[k + reach];
                }
            }
            row[i] = sum / weight;
        }
        std::copy(row.begin(), row.end(), values);
    }
}

void TempoTracker::update_summary() {
    const int size = grid_size();
    const double total = std::accumulate(posterior_.begin(), posterior_.end(), 0.0);
    for (double& value : posterior_) {
        value /= total;
    }
    double mean = 0;
    double square = 0;
    for (std::size_t s = 0; s < slopes_.size(); ++s) {
        for (int i = 0; i < size; ++i) {
            const double weight = posterior_[s * size + i];
            mean += weight * grid_log(i);
            square += weight * grid_log(i) * grid_log(i);
        }
    }
    mean_log_ = mean;
    sd_log_ = std::sqrt(std::max(0.0, square - mean * mean));
}

int TempoTracker::next_tempo_ms() const {
    // Before the first answer the tempo is where the start put it: the prior's mean lies a little off
    // its centre, as the grid is cut off unevenly around it.
    const double centre = trials_ == 0 ? start_log_ : mean_log_;
    return to_bar_tempo(std::exp(centre + warm_up_left_ * k_warm_up_step));
}

double TempoTracker::threshold_ms() const {
    return std::exp(trials_ == 0 ? start_log_ : mean_log_);
}

double TempoTracker::threshold_log_sd() const {
    return sd_log_;
}

int TempoTracker::to_bar_tempo(double tempo_ms) {
    const double on_grid = std::nearbyint(tempo_ms / k_tempo_grid_ms) * k_tempo_grid_ms;
    return static_cast<int>(std::clamp(on_grid, double{k_tempo_min_ms}, double{k_tempo_max_ms}));
}

} // namespace klangor
