#include "sound/wav_voice_samples.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace klangor {

namespace {

constexpr std::uint16_t k_tag_pcm = 1;
constexpr std::uint16_t k_tag_ieee_float = 3;
constexpr std::uint16_t k_tag_extensible = 0xFFFE;
// Valid bits (2), channel mask (4), sub-format GUID (16).
constexpr std::size_t k_extensible_extra_size = 22;
constexpr std::size_t k_sub_format_offset = 6;

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE as it lies in the file; its first two bytes carry the
// plain format tag, the rest is the same for every tag.
constexpr std::array<std::uint8_t, 14> k_guid_tail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The plain tag that an extensible record stands for; 0 when it names none.
std::uint16_t tag_carried_by(const WaveFormatRecord& format) {
    if (format.extra_size() < k_extensible_extra_size) {
        return 0;
    }
    const auto extra = format.bytes().subspan(WaveFormatRecord::k_header_size);
    const auto guid = extra.subspan(k_sub_format_offset, 16);
    if (!std::equal(k_guid_tail.begin(), k_guid_tail.end(), guid.begin() + 2)) {
        return 0;
    }
    return static_cast<std::uint16_t>(guid[0] | guid[1] << 8);
}

std::optional<SampleEncoding::Kind> kind_of(std::uint16_t tag, int bits) {
    if (tag == k_tag_pcm) {
        if (bits == 8) {
            return SampleEncoding::Kind::unsigned_pcm;
        }
        if (bits == 16 || bits == 24 || bits == 32) {
            return SampleEncoding::Kind::signed_pcm;
        }
    } else if (tag == k_tag_ieee_float && (bits == 32 || bits == 64)) {
        return SampleEncoding::Kind::ieee_float;
    }
    return std::nullopt;
}

float decode_one(const SampleEncoding& encoding, const std::uint8_t* at) {
    switch (encoding.kind) {
    case SampleEncoding::Kind::unsigned_pcm:
        return (static_cast<float>(at[0]) - 128.0F) / 128.0F;
    case SampleEncoding::Kind::signed_pcm: {
        // Assemble the little-endian value in the top bits of 32, so the sign comes out right.
        std::uint32_t raw = 0;
        for (int i = 0; i < encoding.bytes_per_sample; ++i) {
            raw |= static_cast<std::uint32_t>(at[i]) << (8 * (4 - encoding.bytes_per_sample + i));
        }
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(raw)) / 2147483648.0);
    }
    case SampleEncoding::Kind::ieee_float:
        if (encoding.bytes_per_sample == 4) {
            std::uint32_t raw = 0;
            for (int i = 0; i < 4; ++i) {
                raw |= static_cast<std::uint32_t>(at[i]) << (8 * i);
            }
            return std::bit_cast<float>(raw);
        } else {
            std::uint64_t raw = 0;
            for (int i = 0; i < 8; ++i) {
                raw |= static_cast<std::uint64_t>(at[i]) << (8 * i);
            }
            return static_cast<float>(std::bit_cast<double>(raw));
        }
    }
    return 0.0F;
}

} // namespace

std::optional<SampleEncoding> sample_encoding_of(const WaveFormatRecord& format) {
    std::uint16_t tag = format.format_tag();
    if (tag == k_tag_extensible) {
        tag = tag_carried_by(format);
    }
    const int bits = format.bits_per_sample();
    const std::optional<SampleEncoding::Kind> kind = kind_of(tag, bits);
    const int channels = format.channels();
    const std::uint32_t rate = format.samples_per_second();
    if (!kind || (channels != 1 && channels != 2) || rate < k_voice_min_rate_hz ||
        rate > k_voice_max_rate_hz) {
        return std::nullopt;
    }
    SampleEncoding encoding{*kind, bits / 8, channels, rate};
    // A block alignment that disagrees with the sample size would shear the channels apart.
    if (format.block_alignment() != encoding.bytes_per_frame()) {
        return std::nullopt;
    }
    return encoding;
}

WavSampleBuffer decode_samples(const SampleEncoding& encoding, std::span<const std::uint8_t> bytes) {
    WavSampleBuffer buffer;
    buffer.channels = encoding.channels;
    buffer.sample_rate = encoding.sample_rate;
    const auto frame_bytes = static_cast<std::size_t>(encoding.bytes_per_frame());
    const std::size_t sample_count = bytes.size() / frame_bytes * static_cast<std::size_t>(encoding.channels);
    buffer.samples.resize(sample_count);
    const auto sample_bytes = static_cast<std::size_t>(encoding.bytes_per_sample);
    for (std::size_t i = 0; i < sample_count; ++i) {
        const float value = decode_one(encoding, bytes.data() + i * sample_bytes);
        // A damaged float file must not put NaN or infinity into the mix.
        buffer.samples[i] = std::isfinite(value) ? value : 0.0F;
    }
    return buffer;
}

} // namespace klangor
