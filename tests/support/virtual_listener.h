#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

// Simulated children answering exercises at a tempo, for the tempo tracker's tests and benchmark.
namespace klangor::virtual_listening {

// The same numbers from the same seed with every standard library: uniform in [0, 1) from the top 53
// bits of a 64-bit Mersenne Twister.
class SeededDraws {
public:
    explicit SeededDraws(std::uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

private:
    std::mt19937_64 engine_;
};

struct ListenerKind {
    const char* name;
    double guess_rate;  // 0.5 with two choices, near 0 without
    double slope;       // of the logistic per unit of log tempo
    double lapse_rate;  // wrong although the tempo is easy
    double improvement; // share by which the threshold tempo falls over `learning_trials` (0.2 = 20 %)
    int learning_trials;
};

inline double logit(double f) {
    return std::log(f / (1.0 - f));
}

// A child's psychometric function over log tempo: p(right) = guess + (1 - guess - lapse) * logistic.
// Its attentive threshold is the tempo at which it would answer `reference_rate` right without lapses;
// a learning child's threshold falls from there as it answers.
class VirtualListener {
public:
    VirtualListener(const ListenerKind& kind, double attentive_threshold_ms, double reference_rate)
        : kind_(kind),
          midpoint_log_(std::log(attentive_threshold_ms) -
                        logit((reference_rate - kind.guess_rate) / (1.0 - kind.guess_rate)) / kind.slope) {}

    double probability_right(double tempo_ms) const {
        const double z = kind_.slope * (std::log(tempo_ms) - current_midpoint_log());
        return kind_.guess_rate + (1.0 - kind_.guess_rate - kind_.lapse_rate) / (1.0 + std::exp(-z));
    }

    bool answer(double tempo_ms, SeededDraws& draws) {
        const bool right = draws.uniform() < probability_right(tempo_ms);
        ++answered_;
        return right;
    }

    // Whether the listener reaches `rate` at any tempo at all.
    bool reaches(double rate) const { return rate < 1.0 - kind_.lapse_rate && rate > kind_.guess_rate; }

    // The tempo (ms) at which the listener now answers `rate` right; only where it reaches that rate.
    double threshold_ms(double rate) const {
        const double f = (rate - kind_.guess_rate) / (1.0 - kind_.guess_rate - kind_.lapse_rate);
        return std::exp(current_midpoint_log() + logit(f) / kind_.slope);
    }

    // The most any single answer can tell about the threshold's log: the Fisher information of the
    // psychometric function at its most informative tempo (it does not depend on where the threshold
    // lies, only on the curve's shape).
    static double peak_information(const ListenerKind& kind) {
        double best = 0;
        for (double z = -12; z <= 12; z += 0.001) {
            const double f = 1.0 / (1.0 + std::exp(-z));
            const double span = 1.0 - kind.guess_rate - kind.lapse_rate;
            const double p = kind.guess_rate + span * f;
            const double slope_of_p = span * kind.slope * f * (1 - f);
            best = std::max(best, slope_of_p * slope_of_p / (p * (1 - p)));
        }
        return best;
    }

    // What one answer tells about the threshold's log when it is given at the tempo where the listener
    // answers `rate` right: a method that holds the child at that rate cannot gather more per answer.
    // Zero where the listener never reaches that rate.
    static double information_at_rate(const ListenerKind& kind, double rate) {
        const double span = 1.0 - kind.guess_rate - kind.lapse_rate;
        const double f = (rate - kind.guess_rate) / span;
        if (f <= 0 || f >= 1) {
            return 0;
        }
        const double slope_of_p = span * kind.slope * f * (1 - f);
        return slope_of_p * slope_of_p / (rate * (1 - rate));
    }

    int answered() const { return answered_; }

private:
    double current_midpoint_log() const {
        if (kind_.improvement <= 0 || kind_.learning_trials <= 0) {
            return midpoint_log_;
        }
        const double progress = std::min(1.0, static_cast<double>(answered_) / kind_.learning_trials);
        return midpoint_log_ + std::log(1.0 - kind_.improvement) * progress;
    }

    ListenerKind kind_;
    double midpoint_log_;
    int answered_ = 0;
};

} // namespace klangor::virtual_listening
