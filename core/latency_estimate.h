#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace klangor {

// The tap-along test of an output's extra delay: 16 clicks 600 ms apart; the taps on the last 12 count.
constexpr int k_latency_clicks = 16;
constexpr int k_latency_counted_clicks = 12;
constexpr std::uint32_t k_latency_click_interval_ms = 600;
// Taps whose interquartile range is wider than this are too uneven to trust.
constexpr double k_latency_max_spread_ms = 40.0;

enum class LatencyVerdict { measured, uneven, too_few_taps };

struct LatencyEstimate {
    LatencyVerdict verdict = LatencyVerdict::too_few_taps;
    std::int32_t offset_ms = 0; // median tap minus heard onset, rounded half to even; valid when measured
    double spread_ms = 0.0;     // interquartile range of the counted offsets
};

// Estimates the delay from the heard click onsets and the tap times, both on the program's millisecond
// clock (32-bit, may wrap). Each tap belongs to its nearest onset (a tap exactly half-way goes to the
// earlier one, as sound is late, not early); only an onset's first tap counts, and each of the last 12
// onsets needs one. Pure; any thread.
LatencyEstimate estimate_latency(std::span<const std::uint32_t> heard_onsets_ms,
                                 std::span<const std::uint32_t> taps_ms);

// What the test says to the adult: "ungleichmäßig – bitte wiederholen", or the measured compensation.
std::string latency_verdict_text(const LatencyEstimate& estimate);

// The SOUND panel's line for a compensation: "Latenzausgleich: +190 ms".
std::string latency_compensation_text(std::int32_t offset_ms);

} // namespace klangor
