/*
 * Tests the task-drawing code: task_kind sorting a parsed pattern into rhythm, pitch or loudness,
 * unit_weights turning recent results into draw weights, and TaskDraw collecting results and
 * picking a unit through a RandomSource. FixedRandom replaces the random source so each draw lands
 * on a chosen point and the requested range and call count can be checked.
 */
#include "core/task_draw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace klangor {
namespace {

using ::testing::ElementsAre;

// Answers every draw with one fixed value and remembers the range it was asked for.
class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(int value) : value_(value) {}
    // Stores only the last range asked for; calls counts every draw.
    int uniform(int low, int high) override {
        range = {low, high};
        ++calls;
        return value_;
    }
    std::pair<int, int> range{-1, -1};
    int calls = 0;

private:
    int value_;
};

// A pattern in which nothing differs (the second case) still counts as rhythm.
TEST(TaskKindTest, ComesFromWhatDiffersInTheNotes) {
    struct Case {
        const char* notes;
        const char* level_rows;
        TaskKind kind;
    };
    const Case cases[] = {
        {"1:3 3:3½ 4:3½ 5:3 7:R 9:3", "–", TaskKind::rhythm},
        {"1:1 3:1 5:1", "–", TaskKind::rhythm},
        {"1:4 3:2 5:2", "4→42", TaskKind::pitch},
        {"1:2 3:2½ 4:2½ 5:4", "4→42", TaskKind::pitch},
        {"1:L 3:S 5:S", "–", TaskKind::loudness},
        {"1:S 3:S 5:R 7:S", "–", TaskKind::loudness},
    };
    for (const Case& c : cases) {
        const CataloguePattern pattern =
            notation::parse_pattern(c.notes, notation::parse_level_rows(c.level_rows), 72);
        EXPECT_EQ(task_kind(pattern), c.kind) << c.notes;
    }
}

// Four units: two rhythm, one pitch, one loudness task.
const std::vector<TaskKind> k_kinds{TaskKind::rhythm, TaskKind::rhythm, TaskKind::pitch, TaskKind::loudness};

// kinds lists the allowed kinds in the order rhythm, pitch, loudness; weak_tasks_more switches on
// error-rate weighting.
DrawPlan weak_plan(bool rhythm = true, bool pitch = true, bool loudness = true) {
    DrawPlan plan;
    plan.kinds = {rhythm, pitch, loudness};
    plan.weak_tasks_more = true;
    return plan;
}

// Unit 0 always right (0 of 10 missed), unit 1 often wrong (3 of 4), unit 2 now and then (1 of 3), unit 3
// never tried.
const std::vector<RecentResults> k_results{{10, 0}, {4, 3}, {3, 1}, {0, 0}};

// Weights are misses per thousand attempts, raised to at least 100; units of kinds that are not
// allowed weigh 0; an untried unit takes the mean of the allowed tried ones, or 1000 when no
// allowed unit has been tried.
TEST(TaskDrawTest, WeightsAreErrorRatesWithAFloorAndTheMeanForAnUntriedTask) {
    struct Case {
        const char* what;
        DrawPlan plan;
        std::vector<int> weights;
    };
    DrawPlan uniform_over_rhythm;
    uniform_over_rhythm.kinds = {true, false, false};
    const Case cases[] = {
        // floor 100; 750; 333.3 -> 333; untried: (100 + 750 + 333) / 3 = 394.3 -> 394
        {"all kinds", weak_plan(), {100, 750, 333, 394}},
        // the untried task weighs like the mean of the allowed tried ones: (100 + 750) / 2 = 425
        {"without pitch", weak_plan(true, false, true), {100, 750, 0, 425}},
        {"loudness alone, never tried", weak_plan(false, false, true), {0, 0, 0, 1000}},
        {"weak tasks not favoured", uniform_over_rhythm, {1000, 1000, 0, 0}},
        {"no kind ticked allows all", weak_plan(false, false, false), {100, 750, 333, 394}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unit_weights(k_kinds, c.plan, k_results), c.weights) << c.what;
    }
}

TEST(TaskDrawTest, AWeightedDrawFallsOnTheUnitWhoseShareHoldsTheRandomPoint) {
    // With one task per unit, each result's task number is its unit number.
    TaskDraw draw(k_kinds, 1);
    draw.set_plan(weak_plan());
    // Unit 0: 10 hits; unit 1: 1 hit, 3 misses; unit 2: 2 hits, 1 miss; unit 3 never tried.
    for (int n = 0; n < 10; ++n) {
        draw.add_result(0, true);
    }
    for (const bool correct : {true, false, false, false}) {
        draw.add_result(1, correct);
    }
    for (const bool correct : {true, false, true}) {
        draw.add_result(2, correct);
    }
    // Weights 100, 750, 333, 394: shares 0..99, 100..849, 850..1182, 1183..1576.
    const std::pair<int, int> points[] = {{0, 0},   {99, 0},   {100, 1},  {849, 1},
                                          {850, 2}, {1182, 2}, {1183, 3}, {1576, 3}};
    for (const auto& [point, unit] : points) {
        FixedRandom random(point);
        EXPECT_EQ(draw.draw(random), unit) << point;
        // The range is 0 to the sum of the weights minus one: 100 + 750 + 333 + 394 = 1577, so
        // 0..1576, drawn exactly once.
        EXPECT_EQ(random.range, std::make_pair(0, 1576));
        EXPECT_EQ(random.calls, 1);
    }
}

TEST(TaskDrawTest, WithoutAPlanTheDrawIsTheProgramsOneUniformDrawOverAllUnits) {
    // Without a plan the recorded miss makes no difference: point 17 returns unit 17 straight from
    // the range 0..27.
    TaskDraw draw(std::vector<TaskKind>(28, TaskKind::pitch), 2);
    draw.add_result(3, false);
    FixedRandom random(17);
    EXPECT_EQ(draw.draw(random), 17);
    EXPECT_EQ(random.range, std::make_pair(0, 27));
}

TEST(TaskDrawTest, ChosenKindsAreDrawnUniformlyAmongThemselves) {
    TaskDraw draw(k_kinds, 1);
    DrawPlan plan;
    plan.kinds = {false, true, true}; // units 2 and 3
    draw.set_plan(plan);
    // Without weak_tasks_more each allowed unit counts once, so the draw runs over 0..1 only.
    for (const auto& [point, unit] : {std::pair{0, 2}, std::pair{1, 3}}) {
        FixedRandom random(point);
        EXPECT_EQ(draw.draw(random), unit);
        EXPECT_EQ(random.range, std::make_pair(0, 1));
    }
}

TEST(TaskDrawTest, OnlyTheLastTenAttemptsOfAUnitCount) {
    // Trainer 1 draws pairs: tasks 4 and 5 are pair 2.
    TaskDraw draw(std::vector<TaskKind>(3, TaskKind::rhythm), 2);
    // Ten misses, then seven hits: the last ten hold 3 misses, so unit 2 weighs 300, and the
    // untried units 0 and 1 take that same mean.
    for (int n = 0; n < 10; ++n) {
        draw.add_result(4, false);
    }
    for (int n = 0; n < 7; ++n) {
        draw.add_result(5, true);
    }
    draw.add_result(56, false); // outside the catalogue
    draw.add_result(-1, false);
    EXPECT_EQ(draw.recent_results().at(2).attempts, 10);
    EXPECT_EQ(draw.recent_results().at(2).misses, 3);
    EXPECT_THAT(unit_weights(draw.unit_kinds(), weak_plan(), draw.recent_results()),
                ElementsAre(300, 300, 300));
    draw.clear_results();
    EXPECT_EQ(draw.recent_results().at(2).attempts, 0);
}

} // namespace
} // namespace klangor
