/*
 * Builds a trainer's pixel grid once. It makes 18 columns at an even design step plus the given
 * design rows, each scaled by screen height / k_design_screen_height and rounded. Lookups go by
 * 1-based column or by design row value.
 */
#include "core/layout_grid.h"

#include "core/rounding.h"
#include "core/window_scaling.h"

#include <algorithm>
#include <cassert>

namespace klangor {
namespace {
constexpr int k_column_count = 18;
}

LayoutGrid::LayoutGrid(int screen_height, int first_column, int column_step, std::vector<int> design_rows)
    : grid_unit_(static_cast<double>(screen_height) / k_design_screen_height),
      design_rows_(std::move(design_rows)) {
    // Column k sits at first_column + column_step * (k - 1) design units; for trainer 1, k = 3 is
    // 20 + 60 = 80.
    for (int k = 1; k <= k_column_count; ++k) {
        grid_columns_.push_back(round_half_even(grid_unit_ * (first_column + column_step * (k - 1))));
    }
    for (int design : design_rows_) {
        grid_rows_.push_back(round_half_even(grid_unit_ * design));
    }
}

LayoutGrid LayoutGrid::trainer1(int screen_height) {
    return LayoutGrid(screen_height, 20, 30, {42, 72});
}

LayoutGrid LayoutGrid::trainer2(int screen_height) {
    return LayoutGrid(screen_height, 32, 40, {232, 192, 152, 112});
}

std::int32_t LayoutGrid::column(int k) const {
    assert(k >= 1 && k <= k_column_count);
    return grid_columns_.at(static_cast<std::size_t>(k - 1));
}

// grid_rows_ follows the order of design_rows_, so the found index also picks the pixel row. With
// asserts off, an unknown value makes .at throw std::out_of_range.
std::int32_t LayoutGrid::row_at_design(int design_row) const {
    const auto it = std::find(design_rows_.begin(), design_rows_.end(), design_row);
    assert(it != design_rows_.end());
    return grid_rows_.at(static_cast<std::size_t>(it - design_rows_.begin()));
}

} // namespace klangor
