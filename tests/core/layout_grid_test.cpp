/*
 * Checks that LayoutGrid multiplies each design coordinate by the grid unit, the screen height
 * divided by 600, and rounds halves to the even pixel. At 600 the design values come back
 * unchanged.
 */
#include "core/layout_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace klangor {
namespace {

using Values = std::vector<std::int32_t>;

TEST(LayoutGridTest, Trainer1At600KeepsTheDesignValues) {
    const LayoutGrid grid = LayoutGrid::trainer1(600);
    EXPECT_DOUBLE_EQ(grid.grid_unit(), 1.0);
    Values design_columns;
    // Eighteen design columns, 30 apart from 20.
    for (int k = 0; k < 18; ++k) {
        design_columns.push_back(20 + 30 * k);
    }
    EXPECT_EQ(grid.grid_columns(), design_columns);
    EXPECT_EQ(grid.grid_rows(), (Values{42, 72}));
}

// At 1.75, column 50 gives 87.5 and becomes 88, column 110 gives 192.5 and becomes 192, and row 42
// gives 73.5 and becomes 74.
TEST(LayoutGridTest, Trainer1At1050RoundsEveryHalfToEven) {
    const LayoutGrid grid = LayoutGrid::trainer1(1050);
    EXPECT_DOUBLE_EQ(grid.grid_unit(), 1.75);
    EXPECT_EQ(grid.grid_columns(), (Values{35, 88, 140, 192, 245, 298, 350, 402, 455, 508, 560, 612, 665, 718,
                                           770, 822, 875, 928}));
    EXPECT_EQ(grid.grid_rows(), (Values{74, 126}));
    EXPECT_EQ(grid.row_at_design(42), 74);
    EXPECT_EQ(grid.row_at_design(72), 126);
}

// 768 / 600 = 1.28. trainer2's first design column, 32, gives 40.96 and becomes 41, and its four
// rows run from 232 down to 112. column counts from 1.
TEST(LayoutGridTest, Trainer2At768) {
    const LayoutGrid grid = LayoutGrid::trainer2(768);
    EXPECT_DOUBLE_EQ(grid.grid_unit(), 1.28);
    EXPECT_EQ(grid.column(1), 41);
    EXPECT_EQ(grid.column(18), 911);
    EXPECT_EQ(grid.grid_rows(), (Values{297, 246, 195, 143}));
    EXPECT_EQ(grid.row_at_design(112), 143);
}

TEST(LayoutGridTest, Trainer2At600KeepsTheDesignValues) {
    const LayoutGrid grid = LayoutGrid::trainer2(600);
    EXPECT_EQ(grid.column(1), 32);
    EXPECT_EQ(grid.column(18), 712);
    EXPECT_EQ(grid.grid_rows(), (Values{232, 192, 152, 112}));
}

} // namespace
} // namespace klangor
