#include "core/response_window.h"

#include <gtest/gtest.h>

#include <optional>

namespace klangor {
namespace {

// One run's two closing tones and one press, with the figures worked out by hand: the window opens
// 0.7 of the penultimate tone's duration after it is heard and closes when the last tone's stop is
// heard, which is due in the first whole ms after the articulated share of the last tone's duration.
// Offsets count from the last tone's heard onset.
struct WindowCase {
    const char* what;
    std::uint32_t penultimate_due;
    double penultimate_duration;
    std::uint32_t last_due;
    double last_duration;
    double heard_offset;
    double articulation;
    std::optional<std::uint32_t> last_stop_due;
    std::uint32_t press;
    bool inside;
    double opens;
    double closes;
    double press_offset;
};

constexpr std::uint32_t k_wrap_minus_500 = 4294966796U; // 2^32 - 500

const WindowCase k_cases[] = {
    // Tempo 1000, ratio 0.6: opens at 14001 + 700, the stop is due at 15002 + 601.
    {"inside", 14001, 1000, 15002, 1000, 0, 0.6, {}, 15100, true, -301, 601, 98},
    {"the opening bound itself is early",
     14001,
     1000,
     15002,
     1000,
     0,
     0.6,
     {},
     14701,
     false,
     -301,
     601,
     -301},
    {"1 ms after the opening", 14001, 1000, 15002, 1000, 0, 0.6, {}, 14702, true, -301, 601, -300},
    {"1 ms before the closing", 14001, 1000, 15002, 1000, 0, 0.6, {}, 15602, true, -301, 601, 600},
    {"the closing bound is late", 14001, 1000, 15002, 1000, 0, 0.6, {}, 15603, false, -301, 601, 601},
    // Heard 40 ms after the due times: opens at 14741, closes at 15643, the last onset heard at 15042.
    {"heard later: the opening", 14001, 1000, 15002, 1000, 40, 0.6, {}, 14741, false, -301, 601, -301},
    {"heard later: after the opening", 14001, 1000, 15002, 1000, 40, 0.6, {}, 14742, true, -301, 601, -300},
    {"heard later: before the closing", 14001, 1000, 15002, 1000, 40, 0.6, {}, 15642, true, -301, 601, 600},
    {"heard later: the closing", 14001, 1000, 15002, 1000, 40, 0.6, {}, 15643, false, -301, 601, 601},
    // Heard 12.5 ms late: opens at 14713.5, the last onset heard at 15014.5.
    {"half a ms: before the opening",
     14001,
     1000,
     15002,
     1000,
     12.5,
     0.6,
     {},
     14713,
     false,
     -301,
     601,
     -301.5},
    {"half a ms: after the opening", 14001, 1000, 15002, 1000, 12.5, 0.6, {}, 14714, true, -301, 601, -300.5},
    // The stop was sent at 15500 (the ratio moved meanwhile): heard at 15540, 498 after the last onset.
    {"a stop sent closes there", 14001, 1000, 15002, 1000, 40, 0.6, 15500U, 15539, true, -301, 498, 497},
    {"a stop sent: its own ms", 14001, 1000, 15002, 1000, 40, 0.6, 15500U, 15540, false, -301, 498, 498},
    // Ratio 0.3 while the last tone sounds: its stop is due at 15002 + 301.
    {"a shorter ratio: before", 14001, 1000, 15002, 1000, 0, 0.3, {}, 15302, true, -301, 301, 300},
    {"a shorter ratio: the stop", 14001, 1000, 15002, 1000, 0, 0.3, {}, 15303, false, -301, 301, 301},
    // Tempo 750, ratio 0.45: opens at 14001 + 525; the last tone at 14752, its stop 338 later (337.5).
    {"tempo 750: the opening", 14001, 750, 14752, 750, 0, 0.45, {}, 14526, false, -226, 338, -226},
    {"tempo 750: after the opening", 14001, 750, 14752, 750, 0, 0.45, {}, 14527, true, -226, 338, -225},
    {"tempo 750: the stop", 14001, 750, 14752, 750, 0, 0.45, {}, 15090, false, -226, 338, 338},
    // The clock wraps between the two tones: opens at 200, the last tone at 501, closes at 1102.
    {"across the wrap: inside", k_wrap_minus_500, 1000, 501, 1000, 0, 0.6, {}, 300, true, -301, 601, -201},
    {"across the wrap: before it",
     k_wrap_minus_500,
     1000,
     501,
     1000,
     0,
     0.6,
     {},
     4294967000U,
     false,
     -301,
     601,
     -797},
    {"across the wrap: late", k_wrap_minus_500, 1000, 501, 1000, 0, 0.6, {}, 1102, false, -301, 601, 601},
};

TEST(ResponseWindowTest, BoundsInsideAndOffsetsAsWorkedOut) {
    for (const WindowCase& c : k_cases) {
        SCOPED_TRACE(c.what);
        ResponseWindow window;
        window.note_penultimate_onset(c.penultimate_due, c.heard_offset, c.penultimate_duration);
        window.note_last_onset(c.last_due, c.heard_offset, c.last_duration);
        if (c.last_stop_due) {
            window.note_last_stop(*c.last_stop_due);
        }
        EXPECT_EQ(window.closed(), c.last_stop_due.has_value());
        EXPECT_EQ(window.contains(c.press, c.articulation), c.inside);
        const std::optional<WindowOffsets> offsets = window.offsets(c.press, c.articulation);
        ASSERT_TRUE(offsets.has_value());
        EXPECT_DOUBLE_EQ(offsets->opens_ms, c.opens);
        EXPECT_DOUBLE_EQ(offsets->closes_ms, c.closes);
        ASSERT_TRUE(offsets->press_ms.has_value());
        EXPECT_DOUBLE_EQ(*offsets->press_ms, c.press_offset);
    }
}

TEST(ResponseWindowTest, NothingCountsBeforeThePenultimateToneAndNoOffsetsBeforeTheLast) {
    ResponseWindow window;
    EXPECT_FALSE(window.contains(15100, 0.6));
    EXPECT_FALSE(window.offsets(15100, 0.6).has_value());

    // While the penultimate tone still sounds, a press after the opening counts: no closing yet.
    window.note_penultimate_onset(14001, 0, 1000);
    EXPECT_FALSE(window.contains(14701, 0.6));
    EXPECT_TRUE(window.contains(14702, 0.6));
    EXPECT_TRUE(window.contains(14900, 0.6));
    EXPECT_FALSE(window.offsets(14900, 0.6).has_value());
}

TEST(ResponseWindowTest, OffsetsWithoutAPressHaveOnlyTheBounds) {
    ResponseWindow window;
    window.note_penultimate_onset(14001, 40, 1000);
    window.note_last_onset(15002, 40, 1000);
    const std::optional<WindowOffsets> offsets = window.offsets(std::nullopt, 0.6);
    ASSERT_TRUE(offsets.has_value());
    EXPECT_DOUBLE_EQ(offsets->opens_ms, -301.0);
    EXPECT_DOUBLE_EQ(offsets->closes_ms, 601.0);
    EXPECT_FALSE(offsets->press_ms.has_value());
}

TEST(ResponseWindowTest, TheFirstToneLastsUntilTheSecondIsHeard) {
    ResponseWindow window;
    EXPECT_FALSE(window.in_first_tone(13500)) << "nothing heard yet to compare with";
    window.note_second_onset(14001, 40); // heard at 14041
    EXPECT_TRUE(window.in_first_tone(13500));
    EXPECT_TRUE(window.in_first_tone(14040));
    EXPECT_FALSE(window.in_first_tone(14041));
    EXPECT_FALSE(window.in_first_tone(14900));
}

} // namespace
} // namespace klangor
