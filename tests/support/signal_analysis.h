#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace klangor {

// Measurements on rendered sound, for tests, benchmarks and tools. Pure functions, any thread.

// The left channel of interleaved stereo.
std::vector<float> left_channel(std::span<const float> interleaved);

// The fundamental frequency of a steady tone in Hz (autocorrelation between 50 Hz and 2 kHz), or nothing
// when the signal is silent or not periodic.
std::optional<double> estimate_pitch_hz(std::span<const float> mono, int sample_rate);

// First index at or after `from` whose absolute value exceeds `threshold`; nothing when there is none.
std::optional<std::size_t> find_onset(std::span<const float> mono, float threshold, std::size_t from = 0);

// Largest absolute sample value.
float peak_level(std::span<const float> samples);

} // namespace klangor
