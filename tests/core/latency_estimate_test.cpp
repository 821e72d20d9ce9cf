/*
 * Checks estimate_latency and the texts shown for its result. estimate_latency takes the click
 * onsets and the tap times of one run and returns a verdict with an offset. tap_along builds both
 * lists on a virtual clock. The cases show that a tap belongs to its nearest click, or to the
 * earlier one when exactly half-way, and that only a click's first tap counts. The first four
 * clicks are warm-up. The median of the last twelve is the result, unless their quartiles lie more
 * than 40 ms apart or a counted click has no tap.
 */
#include "core/latency_estimate.h"

#include "platform/clock_virtual.h"

#include <gtest/gtest.h>

#include <vector>

namespace klangor {
namespace {

// Sixteen heard onsets 600 ms apart from `first`, and a tap on each at onset + offsets[i].
struct TapRun {
    std::vector<std::uint32_t> onsets;
    std::vector<std::uint32_t> taps;
};

// A tap is onset plus offset in unsigned arithmetic, so a negative offset wraps round to a time
// before the onset. Only the first offsets.size() clicks get a tap, which is how a run that stops
// early is made.
TapRun tap_along(std::uint32_t first, const std::vector<std::int32_t>& offsets) {
    ClockVirtual clock(first);
    TapRun run;
    for (int i = 0; i < k_latency_clicks; ++i) {
        run.onsets.push_back(clock.time_ms());
        if (static_cast<std::size_t>(i) < offsets.size()) {
            run.taps.push_back(clock.time_ms() +
                               static_cast<std::uint32_t>(offsets[static_cast<std::size_t>(i)]));
        }
        // With 600 ms between clicks, the half-way point lies at 300 ms; HalfWayTapCountsAsLate
        // taps exactly there.
        clock.advance(600);
    }
    return run;
}

std::vector<std::int32_t> repeated(std::int32_t offset) {
    return std::vector<std::int32_t>(16, offset);
}

// The four warm-up taps, then twelve counted ones.
std::vector<std::int32_t> warm_up_then(std::vector<std::int32_t> counted) {
    // The warm-up taps spread over 450 ms, far more than 40, so a measured 190 shows they were
    // left out.
    std::vector<std::int32_t> offsets{250, -200, 120, 0};
    offsets.insert(offsets.end(), counted.begin(), counted.end());
    return offsets;
}

struct EstimateCase {
    const char* name;
    std::uint32_t first_onset;
    std::vector<std::int32_t> offsets;
    LatencyVerdict verdict;
    std::int32_t offset_ms; // checked when measured
};

// Lets gtest print a failing case by its name.
void PrintTo(const EstimateCase& c, std::ostream* out) {
    *out << c.name;
}

class LatencyEstimateCases : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(LatencyEstimateCases, MedianOfTheLastTwelveTaps) {
    const EstimateCase& c = GetParam();
    const TapRun run = tap_along(c.first_onset, c.offsets);
    const LatencyEstimate estimate = estimate_latency(run.onsets, run.taps);
    EXPECT_EQ(estimate.verdict, c.verdict);
    // The offset is compared only for a measured verdict; the other cases carry 0.
    if (c.verdict == LatencyVerdict::measured) {
        EXPECT_EQ(estimate.offset_ms, c.offset_ms);
    }
}

// ClockWrapsDuringTheTest starts 4096 ms before the 32-bit clock wraps, so the sixteen onsets, 600
// ms apart, cross zero. In the rounding cases, six taps at each of two values put the median
// half-way: 10.5 gives 10 and 11.5 gives 12. StoppedTappingEarly has fifteen taps for sixteen
// clicks.
INSTANTIATE_TEST_SUITE_P(
    Taps, LatencyEstimateCases,
    ::testing::Values(
        EstimateCase{"ExactTaps", 5000, repeated(0), LatencyVerdict::measured, 0},
        EstimateCase{"BluetoothLate190", 5000, repeated(190), LatencyVerdict::measured, 190},
        EstimateCase{"TapsAheadOfTheSound", 5000, repeated(-30), LatencyVerdict::measured, -30},
        EstimateCase{"WarmUpTapsDoNotCount", 5000, warm_up_then(std::vector<std::int32_t>(12, 190)),
                     LatencyVerdict::measured, 190},
        // Six at 0 and six at 40: quartiles 0 and 40, exactly the limit, median 20.
        EstimateCase{"SpreadOfFortyIsAccepted", 5000,
                     warm_up_then({0, 40, 0, 40, 0, 40, 0, 40, 0, 40, 0, 40}), LatencyVerdict::measured, 20},
        EstimateCase{"SpreadOverFortyAsksAgain", 5000,
                     warm_up_then({0, 41, 0, 41, 0, 41, 0, 41, 0, 41, 0, 41}), LatencyVerdict::uneven, 0},
        EstimateCase{"WideSpreadAsksAgain", 5000,
                     warm_up_then({100, 280, 150, 230, 110, 260, 190, 140, 290, 120, 200, 170}),
                     LatencyVerdict::uneven, 0},
        // Medians half-way between two milliseconds round to the even one.
        EstimateCase{"HalfRoundsDownToEven", 5000,
                     warm_up_then({10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10, 11}), LatencyVerdict::measured,
                     10},
        EstimateCase{"HalfRoundsUpToEven", 5000,
                     warm_up_then({11, 12, 11, 12, 11, 12, 11, 12, 11, 12, 11, 12}), LatencyVerdict::measured,
                     12},
        // A tap exactly half-way between two clicks belongs to the earlier one.
        EstimateCase{"HalfWayTapCountsAsLate", 5000, repeated(300), LatencyVerdict::measured, 300},
        EstimateCase{"ClockWrapsDuringTheTest", 0xFFFFF000u, repeated(190), LatencyVerdict::measured, 190},
        EstimateCase{"StoppedTappingEarly", 5000, std::vector<std::int32_t>(15, 190),
                     LatencyVerdict::too_few_taps, 0}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

TEST(LatencyEstimateTest, OnlyTheFirstTapOnAClickCounts) {
    TapRun run = tap_along(1000, repeated(190));
    // A bounce 60 ms after every counted tap would pull the median up if it counted.
    const std::vector<std::uint32_t> single = run.taps;
    // Each bounce lands 250 ms after its onset, before the half-way point, so it falls on the same
    // click as its tap. Sorting puts all taps back in time order.
    for (const std::uint32_t tap : single) {
        run.taps.push_back(tap + 60);
    }
    std::sort(run.taps.begin(), run.taps.end());
    const LatencyEstimate estimate = estimate_latency(run.onsets, run.taps);
    EXPECT_EQ(estimate.verdict, LatencyVerdict::measured);
    EXPECT_EQ(estimate.offset_ms, 190);
}

TEST(LatencyEstimateTest, AMissedClickAmongTheCountedOnesAsksAgain) {
    TapRun run = tap_along(1000, repeated(190));
    // Index 9 is the sixth counted tap, since the first four are warm-up. With one of the twelve
    // counted clicks unanswered, the run is refused even though fifteen taps remain.
    run.taps.erase(run.taps.begin() + 9);
    EXPECT_EQ(estimate_latency(run.onsets, run.taps).verdict, LatencyVerdict::too_few_taps);
}

TEST(LatencyEstimateTest, Texts) {
    // A measured offset is shown with its sign, + when the sound is heard late. The third field of
    // the estimate shows in neither text, and the compensation text writes 0 without a sign.
    EXPECT_EQ(latency_verdict_text({LatencyVerdict::uneven, 0, 60.0}), "ungleichmäßig – bitte wiederholen");
    EXPECT_EQ(latency_verdict_text({LatencyVerdict::measured, 190, 3.0}), "Latenzausgleich: +190 ms");
    EXPECT_EQ(latency_compensation_text(0), "Latenzausgleich: 0 ms");
    EXPECT_EQ(latency_compensation_text(-25), "Latenzausgleich: -25 ms");
}

} // namespace
} // namespace klangor
