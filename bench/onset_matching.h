#pragma once

// Finding tone onsets in a recorded WAV file by matching the tone's first 4 ms, for the benchmarks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace klangor::bench {

constexpr int k_reference_before = 64; // silence kept before the onset in the reference
// The reference: the silence before the onset and the first 4 ms of the tone, its attack. Later the
// chorus and reverberation add copies of the tone whose modulation differs from one strike to the next:
// over 20 ms the match of a koto tone slipped by up to 4 ms, although it started within a third of a
// millisecond of its frame.
constexpr int k_reference_frames = k_reference_before + 192;

// The first 4 ms of `key` at `velocity` on General MIDI `program`, rendered offline with its onset at
// frame k_reference_before. Empty when no soundfont could be loaded.
std::vector<float> reference_onset(int sample_rate, int key, int velocity, int program = 0);

// The frame where the reference tone starts in `left`, searched within `radius` frames of `expected`.
std::optional<double> find_tone_start(const std::vector<float>& left, const std::vector<float>& reference,
                                      double expected, int radius);

// The left channel of a 16-bit stereo file after its header: 44 bytes for our WAV files, 0 for raw.
std::vector<float> read_left_channel(const char* path, std::size_t header_bytes = 44);

// The value below which `fraction` of `values` lie (nearest rank).
double percentile(std::vector<double> values, double fraction);

} // namespace klangor::bench
