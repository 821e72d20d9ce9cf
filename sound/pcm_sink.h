#pragma once

#include <cstdint>

namespace klangor {

// Where the file output's sound ends up: 16-bit interleaved stereo frames, in order. Called from one
// thread at a time (the file output's writer thread), never from the audio thread.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Appends `frames` frames.
    virtual void write_pcm(const std::int16_t* interleaved, int frames) = 0;
    // Finishes what was written. Safe to call twice.
    virtual void close() = 0;
};

} // namespace klangor
