// How closely the weighted task draw follows its weights: 100,000 draws over trainer 2's 56 tasks with a
// plan that favours weak tasks, against each task's share of the weights.
//   build/bench/bench_task_draw_distribution [DRAWS] [SEED]
#include "core/task_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

int main(int argc, char* argv[]) {
    // A missing, zero or non-numeric count falls back to at least one draw, so the shares below
    // never divide by zero draws.
    const int draws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    // The seed drives only the made-up history below, not the draws themselves.
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    using klangor::TaskKind;
    // Trainer 2's groups: 0..21 rhythm, 22..40 pitch, 41..55 loudness.
    std::vector<TaskKind> kinds(56, TaskKind::rhythm);
    // End iterators are exclusive: indices 22..40 become pitch, and 41..55 loudness.
    std::fill(kinds.begin() + 22, kinds.begin() + 41, TaskKind::pitch);
    std::fill(kinds.begin() + 41, kinds.end(), TaskKind::loudness);
    klangor::TaskDraw draw(kinds, 1);
    klangor::DrawPlan plan;
    plan.weak_tasks_more = true;
    draw.set_plan(plan);
    // A child with a history: every fourth task never tried, the others with 1..10 attempts and a spread
    // of misses.
    std::mt19937 history(seed);
    for (int task = 0; task < 56; ++task) {
        // Tasks 3, 7, ..., 55 are skipped, leaving 14 of the 56 without results.
        if (task % 4 == 3) {
            continue;
        }
        const int attempts = 1 + static_cast<int>(history() % 10);
        for (int n = 0; n < attempts; ++n) {
            // About one result in three is false, since history() % 3 is 0 for a third of its
            // values.
            draw.add_result(task, history() % 3 != 0);
        }
    }
    // The shares are computed from the same kinds, plan and results the draw object was given, so
    // any gap below comes from the draw, not from differing inputs.
    const std::vector<int> weights = klangor::unit_weights(kinds, plan, draw.recent_results());
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);

    klangor::RandomSourceMt random;
    std::vector<int> counts(56, 0);
    for (int n = 0; n < draws; ++n) {
        // at() throws on an index outside 0..55 instead of miscounting.
        ++counts.at(static_cast<std::size_t>(draw.draw(random)));
    }
    double largest_points = 0.0;
    double largest_relative = 0.0;
    double chi_square = 0.0;
    int worst = 0;
    for (int task = 0; task < 56; ++task) {
        const double expected = weights[static_cast<std::size_t>(task)] / total;
        const double observed = counts[static_cast<std::size_t>(task)] / static_cast<double>(draws);
        // For example, expected 2.000 % and drawn 2.150 % gives 0.15 points.
        const double points = std::abs(observed - expected) * 100.0;
        if (points > largest_points) {
            largest_points = points;
            worst = task;
        }
        largest_relative = std::max(largest_relative, std::abs(observed - expected) / expected);
        const double expected_count = expected * draws;
        // The counts sum to `draws`, which is why 56 tasks leave 55 degrees of freedom.
        chi_square += std::pow(counts[static_cast<std::size_t>(task)] - expected_count, 2) / expected_count;
    }
    const auto [lightest, heaviest] = std::minmax_element(weights.begin(), weights.end());
    std::printf("%d draws over 56 tasks, weights %d..%d per mille of a full weight (sum %.0f)\n", draws,
                *lightest, *heaviest, total);
    std::printf("largest deviation from a task's share: %.3f percentage points (task %d: expected %.3f %%, "
                "drawn %.3f %%)\n",
                largest_points, worst, 100.0 * weights[static_cast<std::size_t>(worst)] / total,
                100.0 * counts[static_cast<std::size_t>(worst)] / draws);
    std::printf("largest relative deviation: %.1f %% of the task's share\n", 100.0 * largest_relative);
    // 73.3 is the 95th percentile of chi-square at 55 degrees of freedom.
    std::printf("chi-square %.1f with 55 degrees of freedom (95 %% of fair draws stay below 73.3)\n",
                chi_square);
    return 0;
}
