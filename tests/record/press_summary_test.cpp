/*
 * Checks summarise_presses on trainer 2 attempts. Each offset is sorted against its window: a
 * press on the opening bound counts as early, one on the closing bound counts as late, and only
 * presses strictly inside count as on time. An attempt with no offset counts as none, trainer 1
 * rows are left out, and the median is taken over the offsets that exist.
 */
#include "record/press_summary.h"

#include "record_fixtures.h"

#include <gtest/gtest.h>

namespace klangor {
namespace {

AttemptRow press(std::optional<double> offset) {
    // Every press shares the window of trainer2_attempt, -150 to 330.
    return AttemptRow{0, 1, Program::klangor2, trainer2_attempt(0, offset)}; // window -150 .. 330
}

TEST(PressSummaryTest, SortsPressesAgainstTheirWindows) {
    AttemptRow trainer1{0, 1, Program::klangor1, trainer1_attempt(1)};
    const PressSummary s =
        summarise_presses({press(-400.0), press(-150.0), press(-149.0), press(20.0), press(329.0),
                           press(330.0), press(700.0), press(std::nullopt), press(std::nullopt), trainer1});
    EXPECT_EQ(s.early, 2); // -400 and on the opening bound itself
    // -149, 20 and 329 lie strictly inside the window.
    EXPECT_EQ(s.on_time, 3);
    EXPECT_EQ(s.late, 2); // on the closing bound and after
    // The two presses without an offset; the trainer 1 row is counted in no group.
    EXPECT_EQ(s.none, 2);
    // Offsets -400 -150 -149 20 329 330 700: the fourth.
    EXPECT_EQ(s.median_offset_ms, 20.0);
}

TEST(PressSummaryTest, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
    // Sorted, the offsets are -10, 10, 40 and 900, so the median is (10 + 40) / 2 = 25.
    EXPECT_EQ(summarise_presses({press(40.0), press(-10.0), press(10.0), press(900.0)}).median_offset_ms,
              25.0);
}

TEST(PressSummaryTest, NoPressesNoMedian) {
    // The only attempt has no offset, so there is nothing to take a median of.
    const PressSummary s = summarise_presses({press(std::nullopt)});
    EXPECT_FALSE(s.median_offset_ms.has_value());
    EXPECT_EQ(s.none, 1);
}

} // namespace
} // namespace klangor
