// How well the adaptive tempo finds and holds each child's threshold: simulated children (a logistic over
// log tempo, with guessing and lapses, one kind learning during the session) answer 80 exercises under
// the shipped tracker, a weighted up-down staircase aimed at the same rate, a 1-up-2-down staircase
// (70.7 %) and today's fixed tempo. Same listeners and answer draws for every method.
//   build/bench/bench_adaptive_tempo [LISTENERS] [TARGETS, e.g. 0.7,0.8,0.9] [DRIFT LAPSE (model, to try)]
#include "core/tempo_tracker.h"
#include "tests/support/virtual_listener.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using klangor::TempoTracker;
using klangor::virtual_listening::ListenerKind;
using klangor::virtual_listening::SeededDraws;
using klangor::virtual_listening::VirtualListener;

// Trials per simulated session. A listener whose estimate is still outside at the last trial gets
// 81 as its settling trial, which trials_text prints as ">80".
constexpr int k_trials = 80;
// Every method starts here, and Fixed never leaves it.
constexpr double k_start_tempo = 1000;
// Each listener's attentive threshold is drawn log-uniform between this bound and the high one, so
// 250 to 1500 ms.
constexpr double k_threshold_low_ms = 250;
constexpr double k_threshold_high_ms = 1500;
// An estimate counts as within when |estimate / truth − 1| ≤ 0.15.
constexpr double k_within = 0.15;
// Passed as the third field of each ListenerKind in main, for the shallow and steep kinds.
constexpr double k_shallow = 3.5;
constexpr double k_steep = 10.0;

// One way of choosing the next tempo.
class Method {
public:
    virtual ~Method() = default;
    // Called before each answer; record then gets the tempo that was played and whether the answer
    // was right.
    virtual int next_tempo() const = 0;
    virtual void record(int tempo, bool right) = 0;
    // nullopt means no threshold estimate, and run then leaves the listener out of every error
    // statistic.
    virtual std::optional<double> estimate_ms() const = 0;
};

// The tracker's model as shipped, or as given on the command line when trying other settings.
TempoTracker::Model g_model_override{};
// Set only in main when both drift and lapse are given; Tracker::model then starts from
// g_model_override.
bool g_override = false;

class Tracker final : public Method {
public:
    // Every tracker starts at k_start_tempo with the model built below.
    Tracker(double target, double guess) : tracker_(model(target, guess), k_start_tempo) {}
    // Target and guess rates are written last, so the override supplies only its other fields,
    // such as drift and lapse, and never the rates.
    static TempoTracker::Model model(double target, double guess) {
        TempoTracker::Model model;
        if (g_override) {
            model = g_model_override;
        }
        model.target_rate = target;
        model.guess_rate = guess;
        return model;
    }
    int next_tempo() const override { return tracker_.next_tempo_ms(); }
    void record(int tempo, bool right) override { tracker_.record(tempo, right); }
    // The tracker's own threshold estimate; it may be empty, which run treats like Fixed.
    std::optional<double> estimate_ms() const override { return tracker_.threshold_ms(); }

private:
    TempoTracker tracker_;
};

// Steps on log tempo: `up` (slower) after a wrong answer, `down` (faster) after `rights_per_down` rights
// in a row; the steps halve at the 2nd and 4th reversal. The estimate is the mean log tempo of the
// reversals from the 3rd on (before that, the current tempo).
class Staircase final : public Method {
public:
    // down and up are step sizes on natural-log tempo before halving; 0.2 multiplies the tempo by
    // about 1.22.
    Staircase(double down, double up, int rights_per_down)
        : down_(down), up_(up), rights_per_down_(rights_per_down) {}
    // The continuous log tempo is kept between trials and converted only for playing.
    int next_tempo() const override { return TempoTracker::to_bar_tempo(std::exp(log_tempo_)); }
    // The tempo argument is ignored; the staircase follows its own log_tempo_.
    void record(int /*tempo*/, bool right) override {
        int direction = 0;
        if (right) {
            // Counts consecutive rights; only a full run of rights_per_down_ steps down and starts
            // the count again. With 2, the sequence right, right, right steps down once and leaves
            // a count of 1.
            if (++rights_ >= rights_per_down_) {
                rights_ = 0;
                direction = -1;
            }
        } else {
            rights_ = 0;
            direction = 1;
        }
        // A right answer short of a full run changes nothing, not even last_direction_.
        if (direction == 0) {
            return;
        }
        // A reversal needs an earlier step, so the first step never counts, and it is stored at
        // the log tempo before the new step.
        if (last_direction_ != 0 && direction != last_direction_) {
            reversals_.push_back(log_tempo_);
            // After the 4th reversal the steps stay at a quarter of their starting size.
            if (reversals_.size() == 2 || reversals_.size() == 4) {
                scale_ *= 0.5;
            }
        }
        last_direction_ = direction;
        log_tempo_ += direction > 0 ? up_ * scale_ : -down_ * scale_;
        // The step is bounded to 200..1800 ms after the reversal is noted, so a long run of one
        // answer cannot leave that range.
        log_tempo_ = std::clamp(log_tempo_, std::log(200.0), std::log(1800.0));
    }
    // Example: reversals r1..r5 give exp((r3 + r4 + r5) / 3), the geometric mean in ms.
    std::optional<double> estimate_ms() const override {
        if (reversals_.size() < 3) {
            return std::exp(log_tempo_);
        }
        double sum = 0;
        for (std::size_t i = 2; i < reversals_.size(); ++i) {
            sum += reversals_[i];
        }
        return std::exp(sum / static_cast<double>(reversals_.size() - 2));
    }

private:
    double down_;
    double up_;
    int rights_per_down_;
    double log_tempo_ = std::log(k_start_tempo);
    double scale_ = 1.0;
    int rights_ = 0;
    int last_direction_ = 0;
    std::vector<double> reversals_;
};

// Never adapts and gives no estimate, so only its share of rights appears in the table.
class Fixed final : public Method {
public:
    int next_tempo() const override { return static_cast<int>(k_start_tempo); }
    void record(int, bool) override {}
    std::optional<double> estimate_ms() const override { return std::nullopt; }
};

enum class MethodId { tracker, weighted, one_up_two_down, fixed };
const char* method_name(MethodId id) {
    switch (id) {
    case MethodId::tracker:
        return "tracker";
    case MethodId::weighted:
        return "weighted up-down";
    case MethodId::one_up_two_down:
        return "1-up-2-down";
    case MethodId::fixed:
        return "fixed 1000 ms";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// A 1-up-2-down staircase settles where p·p = 0.5, whatever the target, so its errors are measured
// against the listener's threshold at 70.7 %.
double aimed_rate(MethodId id, double target) {
    return id == MethodId::one_up_two_down ? 0.7071 : target;
}

std::unique_ptr<Method> make_method(MethodId id, double target, double guess) {
    switch (id) {
    case MethodId::tracker:
        return std::make_unique<Tracker>(target, guess);
    // With target 0.8 the up step is 0.08·0.8/0.2 = 0.32, four times the down step; target 0.9
    // gives 0.72.
    case MethodId::weighted:
        // Kaernbach's weighting: up × (1 − p) = down × p holds p.
        return std::make_unique<Staircase>(0.08, 0.08 * target / (1 - target), 1);
    case MethodId::one_up_two_down:
        return std::make_unique<Staircase>(0.2, 0.2, 2);
    case MethodId::fixed:
        return std::make_unique<Fixed>();
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

// Works on a copy; an empty list gives NaN, which percent and trials_text print as a dash.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: with 5 values and q 0.9, floor(3.6 + 0.5) = 4 picks the largest; q 1.0 always
    // picks the largest, and the min keeps q above 1 in range.
    const auto index = static_cast<std::size_t>(std::floor(q * static_cast<double>(values.size() - 1) + 0.5));
    return values[std::min(index, values.size() - 1)];
}

struct Outcome {
    double share_right = 0; // mean over listeners, trials 11..40
    // Index 0, 1 and 2 hold the checkpoints after 20, 40 and 80 trials.
    double median_error[3]{};
    double p90_error[3]{};
    // Trial from which the estimate stayed within k_within through trial 80.
    double median_trials_within = 0;
    double p90_trials_within = 0;
    // Root mean square of the log error at trial 40, over reachable listeners that had an
    // estimate.
    double rmse_log_40 = 0;
    // Counts listeners with an estimate at trial 40; 0 makes the table show dashes.
    int listeners_with_threshold = 0;
};

Outcome run(MethodId id, const ListenerKind& kind, double target, int listeners) {
    // Errors compare with the listener's threshold at this rate, not at the target.
    const double rate = aimed_rate(id, target);
    std::vector<double> shares;
    std::vector<double> errors[3];
    std::vector<double> trials_within;
    double squared_log_error = 0;
    int counted = 0;
    constexpr int k_checkpoints[3] = {20, 40, 80};
    for (int n = 0; n < listeners; ++n) {
        // Seeded by n alone, so listener n has the same threshold for every method, kind and
        // target.
        SeededDraws setup(0x5eedULL * 7919 + static_cast<std::uint64_t>(n));
        const double threshold =
            std::exp(setup.uniform(std::log(k_threshold_low_ms), std::log(k_threshold_high_ms)));
        VirtualListener listener(kind, threshold, target);
        // A separate stream per listener, also independent of the method, so methods differ only
        // in the tempos they play.
        SeededDraws answers(0xabcdefULL + 104729ULL * static_cast<std::uint64_t>(n));
        auto method = make_method(id, target, kind.guess_rate);
        int rights = 0;
        int last_outside = 0;
        // A listener that does not reach the aimed rate has no true threshold there; it still adds
        // its share of rights but no errors.
        const bool reachable = listener.reaches(rate);
        for (int trial = 1; trial <= k_trials; ++trial) {
            const int tempo = method->next_tempo();
            const bool right = listener.answer(tempo, answers);
            method->record(tempo, right);
            // Trials 11 to 40 are 30 answers, hence the division by 30.
            if (trial > 10 && trial <= 40 && right) {
                ++rights;
            }
            // Read after this trial's answer is recorded.
            const auto estimate = method->estimate_ms();
            if (!estimate || !reachable) {
                continue;
            }
            const double truth = listener.threshold_ms(rate);
            const double error = std::abs(*estimate / truth - 1.0);
            // Only the last outside trial matters: if it was trial 23, the listener settled at 24;
            // if it was never outside, at 1.
            if (error > k_within) {
                last_outside = trial;
            }
            for (int c = 0; c < 3; ++c) {
                if (trial == k_checkpoints[c]) {
                    errors[c].push_back(error);
                }
            }
            // Trial 40 is also the checkpoint whose errors feed the median and p90 columns.
            if (trial == 40) {
                const double log_error = std::log(*estimate / truth);
                squared_log_error += log_error * log_error;
                ++counted;
            }
        }
        shares.push_back(rights / 30.0);
        if (method->estimate_ms() && reachable) {
            // Uses the final estimate to decide whether the listener is counted; Fixed is never
            // counted.
            trials_within.push_back(last_outside + 1); // 81: never settled within 80 trials
        }
    }
    Outcome outcome;
    double sum = 0;
    for (double share : shares) {
        sum += share;
    }
    // Dividing by zero is avoided because main passes at least 1 listener.
    outcome.share_right = sum / static_cast<double>(shares.size());
    for (int c = 0; c < 3; ++c) {
        outcome.median_error[c] = quantile(errors[c], 0.5);
        outcome.p90_error[c] = quantile(errors[c], 0.9);
    }
    outcome.median_trials_within = quantile(trials_within, 0.5);
    outcome.p90_trials_within = quantile(trials_within, 0.9);
    // NaN when no listener had an estimate; main then prints a dash in its place.
    outcome.rmse_log_40 = counted > 0 ? std::sqrt(squared_log_error / counted) : NAN;
    outcome.listeners_with_threshold = counted;
    return outcome;
}

std::string percent(double value) {
    if (std::isnan(value)) {
        return "—";
    }
    char text[32];
    // The value is a fraction, so 0.123 prints as 12.3.
    std::snprintf(text, sizeof text, "%.1f", 100 * value);
    return text;
}

std::string trials_text(double value) {
    if (std::isnan(value)) {
        return "—";
    }
    // Only the 81 given to listeners who never settled exceeds k_trials.
    if (value > k_trials) {
        return ">80";
    }
    return std::to_string(static_cast<int>(value));
}

// What one answer costs the GUI thread: record() and the choice of the next tempo, timed over whole
// sessions of one kind of child (mean, median, 99th percentile; the slowest single one mostly shows the
// machine's other work).
void time_updates(const ListenerKind& kind, double target) {
    using Clock = std::chrono::steady_clock;
    // One entry per answer: 200 sessions × 80 trials = 16000 updates per kind.
    std::vector<double> times_us;
    for (int n = 0; n < 200; ++n) {
        // A fixed 600 ms threshold, since only the time taken matters here.
        VirtualListener listener(kind, 600, target);
        SeededDraws answers(0x7157ULL + static_cast<std::uint64_t>(n));
        Tracker tracker(target, kind.guess_rate);
        for (int trial = 1; trial <= k_trials; ++trial) {
            const auto start = Clock::now();
            const int tempo = tracker.next_tempo();
            const auto chosen = Clock::now();
            const bool right = listener.answer(tempo, answers);
            const auto answered = Clock::now();
            tracker.record(tempo, right);
            const auto end = Clock::now();
            // The listener's answer is left out by adding the two intervals around it.
            const double us =
                std::chrono::duration<double, std::micro>((chosen - start) + (end - answered)).count();
            times_us.push_back(us);
        }
    }
    double total_us = 0;
    for (double us : times_us) {
        total_us += us;
    }
    std::printf("one update (record + next tempo), %s, target %.1f: mean %.1f µs, median %.1f µs, "
                "p99 %.1f µs, slowest %.1f µs over %zu updates\n",
                kind.name, target, total_us / static_cast<double>(times_us.size()), quantile(times_us, 0.5),
                quantile(times_us, 0.99), quantile(times_us, 1.0), times_us.size());
}

} // namespace

int main(int argc, char* argv[]) {
    // Defaults to 2000 listeners; a zero, negative or unreadable count becomes 1.
    const int listeners = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::vector<double> targets{0.7, 0.8, 0.9};
    if (argc > 2) {
        targets.clear();
        std::stringstream list(argv[2]);
        std::string item;
        // Comma-separated targets; each item is read with atof.
        while (std::getline(list, item, ',')) {
            targets.push_back(std::atof(item.c_str()));
        }
    }
    // Both drift and lapse must be given; drift alone is ignored.
    if (argc > 4) {
        g_override = true;
        g_model_override.drift_per_trial = std::atof(argv[3]);
        g_model_override.lapse_rate = std::atof(argv[4]);
    }
    struct Program {
        const char* name;
        double guess;
    };
    // Each program's guess rate is passed to every listener kind and to the tracker.
    const Program programs[] = {{"klangor1", 0.5}, {"klangor2", 0.02}};
    std::printf(
        "%d listeners per condition, attentive thresholds log-uniform %g..%g ms, start %g ms, %d trials\n",
        listeners, k_threshold_low_ms, k_threshold_high_ms, k_start_tempo, k_trials);
    std::printf(
        "errors: |estimate / true threshold - 1| in %%; within: trials until the estimate stays within "
        "15 %%; CR: Cramér-Rao SD of log threshold for 40 trials\n"
        "RMSE/at-rate: RMSE over the least SD possible in 40 trials when every answer is given where the "
        "listener answers the method's aimed rate (known slope and lapse); for reference only\n\n");
    std::printf("| program | target | listener | method | right 11-40 %% | err20 med/p90 | err40 med/p90 | "
                "err80 med/p90 | within med/p90 | RMSE log40 | CR40 | RMSE/CR | RMSE/at-rate |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Program& program : programs) {
        // The fields shown are name, guess rate, slope and lapse, then two more that are nonzero
        // only in the last kind, whose name says it learns.
        const ListenerKind kinds[] = {
            {"shallow, lapse 0", program.guess, k_shallow, 0.0, 0, 0},
            {"shallow, lapse 5%", program.guess, k_shallow, 0.05, 0, 0},
            {"shallow, lapse 10%", program.guess, k_shallow, 0.10, 0, 0},
            {"steep, lapse 0", program.guess, k_steep, 0.0, 0, 0},
            {"steep, lapse 5%", program.guess, k_steep, 0.05, 0, 0},
            {"steep, lapse 10%", program.guess, k_steep, 0.10, 0, 0},
            {"steep, learns 20%", program.guess, k_steep, 0.02, 0.2, k_trials},
        };
        for (double target : targets) {
            for (const ListenerKind& kind : kinds) {
                // One over the square root of 40 trials' peak information; with peak information
                // 0.5 the bound is 1/√20 ≈ 0.224.
                const double bound = 1.0 / std::sqrt(40 * VirtualListener::peak_information(kind));
                for (MethodId id :
                     {MethodId::tracker, MethodId::weighted, MethodId::one_up_two_down, MethodId::fixed}) {
                    const Outcome o = run(id, kind, target, listeners);
                    // Fixed never has an estimate, and no other method does when no listener was
                    // counted.
                    const bool has_estimate = id != MethodId::fixed && o.listeners_with_threshold > 0;
                    const double at_rate_information =
                        VirtualListener::information_at_rate(kind, aimed_rate(id, target));
                    // NaN when the aimed rate gives no information; the ratio printed with it is
                    // then also NaN.
                    const double at_rate_bound =
                        at_rate_information > 0 ? 1.0 / std::sqrt(40 * at_rate_information) : NAN;
                    // std::to_string prints six decimals, so substr cuts 0.123456 to "0.123" and a
                    // ratio of 1.234567 to "1.23".
                    std::printf(
                        "| %s | %.1f | %s | %s | %.1f | %s/%s | %s/%s | %s/%s | %s/%s | %s | %.3f | %s | %s "
                        "|\n",
                        program.name, target, kind.name, method_name(id), 100 * o.share_right,
                        percent(o.median_error[0]).c_str(), percent(o.p90_error[0]).c_str(),
                        percent(o.median_error[1]).c_str(), percent(o.p90_error[1]).c_str(),
                        percent(o.median_error[2]).c_str(), percent(o.p90_error[2]).c_str(),
                        trials_text(o.median_trials_within).c_str(), trials_text(o.p90_trials_within).c_str(),
                        has_estimate ? std::to_string(o.rmse_log_40).substr(0, 5).c_str() : "—", bound,
                        has_estimate ? std::to_string(o.rmse_log_40 / bound).substr(0, 4).c_str() : "—",
                        has_estimate ? std::to_string(o.rmse_log_40 / at_rate_bound).substr(0, 4).c_str()
                                     : "—");
                    // Rows appear as each condition finishes, since a full run takes long.
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("\n");
    // Both timed kinds use lapse 5 % and target 0.8, one per program.
    time_updates({"klangor2 steep, lapse 5%", 0.02, k_steep, 0.05, 0, 0}, 0.8);
    time_updates({"klangor1 shallow, lapse 5%", 0.5, k_shallow, 0.05, 0, 0}, 0.8);
    return 0;
}
