/*
 * Turns a tap-along test into a delay estimate and the text shown for it. estimate_latency gives
 * each tap to the click onset whose window of 600 / 2 = 300 ms either side holds it, keeps only
 * the first tap per onset, and from the last 12 onsets takes the median offset and the
 * interquartile range. The two text functions turn that result into the adult's message.
 */
#include "core/latency_estimate.h"

#include "core/rounding.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace klangor {
namespace {

// Example: an onset at 4294967290 and a tap at 5 give 11 modulo 2^32, so the tap is 11 ms late.
std::int32_t signed_difference(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier); // modular, so a clock wrap in between is harmless
}

// Quantile by linear interpolation between the sorted values (the common spreadsheet definition).
double quantile(const std::vector<double>& sorted, double p) {
    // h is the fractional rank. With 12 values and p 0.25, h is 2.75, giving sorted[2] + 0.75 *
    // (sorted[3] - sorted[2]). The vector must not be empty.
    const double h = (static_cast<double>(sorted.size()) - 1.0) * p;
    const auto low = static_cast<std::size_t>(std::floor(h));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (h - static_cast<double>(low)) * (sorted[high] - sorted[low]);
}

} // namespace

LatencyEstimate estimate_latency(std::span<const std::uint32_t> heard_onsets_ms,
                                 std::span<const std::uint32_t> taps_ms) {
    const auto onset_count = static_cast<std::int32_t>(heard_onsets_ms.size());
    const std::int32_t half_interval = static_cast<std::int32_t>(k_latency_click_interval_ms / 2);
    std::vector<std::optional<std::int32_t>> first_tap(heard_onsets_ms.size());
    // Onsets are tried in order and the first window that holds the tap claims it. A second tap on
    // an already claimed onset is dropped but still ends the search.
    for (const std::uint32_t tap : taps_ms) {
        for (std::int32_t i = 0; i < onset_count; ++i) {
            const std::int32_t offset = signed_difference(tap, heard_onsets_ms[static_cast<std::size_t>(i)]);
            // (-half, +half]: the tie goes to the earlier onset.
            if (offset > -half_interval && offset <= half_interval) {
                auto& slot = first_tap[static_cast<std::size_t>(i)];
                if (!slot) {
                    slot = offset;
                }
                break;
            }
        }
    }
    LatencyEstimate estimate;
    // Fewer onsets than counted clicks, or any of the last 12 onsets without a tap, returns the
    // default verdict too_few_taps.
    if (onset_count < k_latency_counted_clicks) {
        return estimate;
    }
    std::vector<double> offsets;
    for (auto it = first_tap.end() - k_latency_counted_clicks; it != first_tap.end(); ++it) {
        if (!*it) {
            return estimate;
        }
        offsets.push_back(**it);
    }
    std::sort(offsets.begin(), offsets.end());
    // With 12 offsets the median is the mean of the 6th and 7th sorted values: 180 and 191 give
    // 185.5 before rounding.
    estimate.offset_ms = round_half_even(quantile(offsets, 0.5));
    estimate.spread_ms = quantile(offsets, 0.75) - quantile(offsets, 0.25);
    // The comparison is strict, so a spread of exactly 40 ms still counts as measured.
    estimate.verdict =
        estimate.spread_ms > k_latency_max_spread_ms ? LatencyVerdict::uneven : LatencyVerdict::measured;
    return estimate;
}

std::string latency_verdict_text(const LatencyEstimate& estimate) {
    switch (estimate.verdict) {
    case LatencyVerdict::measured:
        return latency_compensation_text(estimate.offset_ms);
    case LatencyVerdict::uneven:
        return "ungleichmäßig – bitte wiederholen";
    // too_few_taps, and any value outside the enum, fall through to the retry text below.
    case LatencyVerdict::too_few_taps:
        break;
    }
    return "zu wenige Tastendrücke – bitte wiederholen";
}

std::string latency_compensation_text(std::int32_t offset_ms) {
    // Only a positive value gets a '+'. A negative one carries the '-' from std::to_string, and
    // zero reads "0 ms".
    const std::string sign = offset_ms > 0 ? "+" : "";
    return "Latenzausgleich: " + sign + std::to_string(offset_ms) + " ms";
}

} // namespace klangor
