#pragma once

#include <cstdint>
#include <vector>

namespace klangor {

// The columns and rows where notes are placed, computed once from the screen height. GUI thread only.
class LayoutGrid {
public:
    // Trainer 1: 18 columns at design 20 + 30 (k - 1), rows at design 42 and 72.
    static LayoutGrid trainer1(int screen_height);
    // Trainer 2: 18 columns at design 32 + 40 (k - 1), rows at design 232, 192, 152 and 112.
    static LayoutGrid trainer2(int screen_height);

    double grid_unit() const { return grid_unit_; }
    const std::vector<std::int32_t>& grid_columns() const { return grid_columns_; }
    const std::vector<std::int32_t>& grid_rows() const { return grid_rows_; }

    // Column k (1-based), in pixels.
    std::int32_t column(int k) const;
    // The row whose design value is `design_row` (42, 72 / 232, 192, 152, 112), in pixels.
    std::int32_t row_at_design(int design_row) const;

private:
    LayoutGrid(int screen_height, int first_column, int column_step, std::vector<int> design_rows);

    double grid_unit_;
    std::vector<std::int32_t> grid_columns_;
    std::vector<int> design_rows_;
    std::vector<std::int32_t> grid_rows_;
};

} // namespace klangor
