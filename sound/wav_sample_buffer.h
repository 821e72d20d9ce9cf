#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace klangor {

// One instrument recording as the WAV voice plays it: float frames, one or two channels interleaved,
// full scale at 1.0, with the recording's own sample rate. Built on the GUI thread, then read-only while
// the audio thread plays it, and freed on the GUI thread again.
struct WavSampleBuffer {
    std::vector<float> samples;
    int channels = 1;
    std::uint32_t sample_rate = 44100;

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

} // namespace klangor
