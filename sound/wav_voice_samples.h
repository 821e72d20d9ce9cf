#pragma once

#include "sound/wav_sample_buffer.h"
#include "sound/wave_format_record.h"

#include <cstdint>
#include <optional>
#include <span>

namespace klangor {

// How the sample bytes of a recording are stored, as far as the WAV voice plays them. Plain value, any
// thread.
struct SampleEncoding {
    enum class Kind { unsigned_pcm, signed_pcm, ieee_float };
    Kind kind = Kind::signed_pcm;
    int bytes_per_sample = 2; // 1 (8-bit unsigned), 2, 3 or 4 (PCM), 4 or 8 (float)
    int channels = 1;         // 1 or 2
    std::uint32_t sample_rate = 44100;

    int bytes_per_frame() const { return bytes_per_sample * channels; }
};

// The lowest and highest playback rates the voice takes, in Hz; a recording's own rate must lie here too.
constexpr std::uint32_t k_voice_min_rate_hz = 100;
constexpr std::uint32_t k_voice_max_rate_hz = 200000;

// The encoding of `format` when the voice can play it: PCM 8-bit unsigned or 16/24/32-bit, float 32/64,
// mono or stereo, plain or carried by WAVE_FORMAT_EXTENSIBLE, with a consistent block alignment and a
// rate within the voice's range. Nothing for any other format. Any thread.
std::optional<SampleEncoding> sample_encoding_of(const WaveFormatRecord& format);

// Converts the whole frames of `bytes` to float; a trailing part of a frame is dropped. Throws
// std::bad_alloc. Any thread.
WavSampleBuffer decode_samples(const SampleEncoding& encoding, std::span<const std::uint8_t> bytes);

} // namespace klangor
