#include "core/rounding.h"
#include "core/window_scaling.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

struct RoundCase {
    double value;
    std::int32_t half_even;
    std::int32_t half_away;
};

TEST(RoundingTest, TiesGoToEvenForTheExerciseAndAwayFromZeroForTheWindow) {
    const RoundCase cases[] = {
        {31.5, 32, 32}, {30.5, 30, 31}, {87.5, 88, 88}, {192.5, 192, 193}, {73.5, 74, 74},
        {40.5, 40, 41}, {0.5, 0, 1},    {-0.5, 0, -1},  {37.4, 37, 37},    {38.25, 38, 38},
    };
    for (const RoundCase& c : cases) {
        EXPECT_EQ(round_half_even(c.value), c.half_even) << c.value;
        EXPECT_EQ(round_half_away(c.value), c.half_away) << c.value;
    }
}

TEST(WindowScalingTest, AWindowScaledToTheScreenStaysWithinItsWidth) {
    struct Screen {
        int width;
        int height;
        int scaled_by;
    };
    constexpr int k_design_width = 809;
    for (const Screen screen : {Screen{1920, 1080, 1080}, Screen{1366, 768, 768}, Screen{1280, 1024, 949},
                                Screen{1024, 768, 759}, Screen{800, 600, 593}}) {
        const int scaled_by = fitting_screen_height(screen.width, screen.height, k_design_width);
        EXPECT_EQ(scaled_by, screen.scaled_by) << screen.width << "x" << screen.height;
        EXPECT_LE(scale_edge(k_design_width, scaled_by), screen.width)
            << screen.width << "x" << screen.height;
    }
}

TEST(WindowScalingTest, ScalesEdgesSoSizesAreDifferencesOfScaledEdges) {
    EXPECT_EQ(scale_rect(Rect{20, 42, 51, 21}, 600), (Rect{20, 42, 51, 21}));
    EXPECT_EQ(scale_rect(Rect{20, 42, 51, 21}, 768), (Rect{26, 54, 65, 27}));
    EXPECT_EQ(scale_rect(Rect{32, 232, 65, 25}, 768), (Rect{41, 297, 83, 32}));
    // 809 * 1.75 = 1415.75 and a half scaled from 600 to 900: 1 * 1.5 = 1.5 rounds away to 2.
    EXPECT_EQ(scale_edge(809, 1050), 1416);
    EXPECT_EQ(scale_edge(1, 900), 2);
    EXPECT_EQ(scale_edge(-1, 900), -2);
}

} // namespace
} // namespace klangor
