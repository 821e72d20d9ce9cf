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

// A maximised window's client area is the screen less the desktop's panels, the title bar and the menu
// bar. klangor1's layout reaches 782 x 544 design pixels, klangor2's 805 x 542.
TEST(WindowScalingTest, TheLayoutFitsTheClientAreaTheDesktopGives) {
    struct FitCase {
        const char* desktop;
        int limit; // the screen's height, or less where the window is wider than the screen
        Extent client;
        Extent layout;
        int scaled_by;
    };
    const FitCase cases[] = {
        // Whole screen, no frame: 544 * 1.28 = 696.3 fits under a 24-pixel menu bar, nothing changes.
        {"Xvfb 1280x768, klangor1", 768, {1280, 744}, {782, 544}, 768},
        {"Xvfb 1280x768, klangor2", 768, {1280, 744}, {805, 542}, 768},
        // Weston: 678 pixels left. 544 * 748 / 600 = 678.2, but 544 * 749 / 600 = 679.1.
        {"Weston 1280x768, klangor1", 768, {1280, 678}, {782, 544}, 748},
        // 542 * 751 / 600 = 678.4, but 542 * 752 / 600 = 679.3.
        {"Weston 1280x768, klangor2", 768, {1280, 678}, {805, 542}, 751},
        // A 44-pixel panel, a 30-pixel title and a 26-pixel menu bar: 544 * 737 / 600 = 668.2.
        {"KDE 1366x768, klangor1", 768, {1366, 668}, {782, 544}, 737},
        // Panel, title and menu bar on a tall screen still leave room: 544 * 1.8 = 979.2 of 984.
        {"GNOME 1920x1080, klangor1", 1080, {1920, 984}, {782, 544}, 1080},
        // A 4:3 screen keeps the height at which the window just fits its width.
        {"Xvfb 1024x768, klangor1", 759, {1024, 744}, {782, 544}, 759},
        // A narrow client area: 782 * 690 / 600 = 899.3, but 782 * 691 / 600 = 900.6.
        {"narrow", 768, {900, 1000}, {782, 544}, 690},
        {"no room at all", 768, {0, 0}, {782, 544}, 1},
    };
    for (const FitCase& c : cases) {
        const int scaled_by = fitting_layout_height(c.limit, c.client, c.layout);
        EXPECT_EQ(scaled_by, c.scaled_by) << c.desktop;
        if (scaled_by > 1) {
            EXPECT_LE(scale_edge(c.layout.height, scaled_by), c.client.height) << c.desktop;
            EXPECT_LE(scale_edge(c.layout.width, scaled_by), c.client.width) << c.desktop;
        }
    }
}

TEST(WindowScalingTest, ARestoredWindowFitsTheWorkAreaWithItsFrame) {
    struct RestoreCase {
        const char* desktop;
        Extent wanted;
        Rect work_area;
        FrameMargins frame;
        Rect inside;
    };
    const RestoreCase cases[] = {
        // A panel of 64 pixels at the bottom, a title bar of 62 and borders of 3: 1286x801 would reach
        // below the work area.
        {"desktop shell", {1286, 801}, {0, 0, 1280, 736}, {3, 62, 3, 3}, {3, 62, 1274, 671}},
        {"fits as it is", {800, 600}, {0, 0, 1280, 736}, {3, 62, 3, 3}, {240, 97, 800, 600}},
        {"no window manager", {1286, 801}, {0, 0, 1280, 800}, {}, {0, 0, 1280, 800}},
        {"panel on top", {1067, 800}, {0, 32, 1280, 768}, {0, 30, 0, 0}, {106, 62, 1067, 738}},
        {"second screen", {500, 400}, {1280, 0, 1024, 768}, {2, 20, 2, 2}, {1542, 193, 500, 400}},
        {"frame larger than the area", {500, 400}, {0, 0, 40, 30}, {30, 30, 30, 30}, {30, 30, 1, 1}},
    };
    for (const RestoreCase& c : cases) {
        const Rect inside = restored_geometry(c.wanted, c.work_area, c.frame);
        EXPECT_EQ(inside, c.inside) << c.desktop;
        if (inside.width > 1 && inside.height > 1) {
            EXPECT_GE(inside.left - c.frame.left, c.work_area.left) << c.desktop;
            EXPECT_GE(inside.top - c.frame.top, c.work_area.top) << c.desktop;
            EXPECT_LE(inside.left + inside.width + c.frame.right, c.work_area.left + c.work_area.width)
                << c.desktop;
            EXPECT_LE(inside.top + inside.height + c.frame.bottom, c.work_area.top + c.work_area.height)
                << c.desktop;
        }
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
