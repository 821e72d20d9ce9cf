#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace klangor {

// The wave-format record: one owned block of 18 + extra size bytes, little-endian, laid out as
// format tag (u16), channels (u16), samples per second (u32), average bytes per second (u32), block
// alignment (u16), bits per sample (u16), extra size (u16), then the extra bytes. GUI thread only.
class WaveFormatRecord {
public:
    static constexpr std::size_t k_header_size = 18;
    // The PCM fields as they lie in the file: everything up to, not including, the extra size.
    static constexpr std::size_t k_pcm_fields_size = 16;
    static constexpr std::uint16_t k_format_pcm = 1;

    // A zeroed block with room for `extra_size` extra bytes; throws std::bad_alloc.
    explicit WaveFormatRecord(std::uint16_t extra_size);

    // The whole block, 18 + extra_size() bytes.
    std::span<const std::uint8_t> bytes() const { return {block_.get(), size_}; }
    std::span<std::uint8_t> extra_bytes() { return {block_.get() + k_header_size, size_ - k_header_size}; }
    // Copies the 16 PCM field bytes of a format chunk into the block's start.
    void set_pcm_fields(std::span<const std::uint8_t, k_pcm_fields_size> fields);

    std::uint16_t format_tag() const { return read_16(0); }
    std::uint16_t channels() const { return read_16(2); }
    std::uint32_t samples_per_second() const { return read_32(4); }
    std::uint32_t average_bytes_per_second() const { return read_32(8); }
    std::uint16_t block_alignment() const { return read_16(12); }
    std::uint16_t bits_per_sample() const { return read_16(14); }
    std::uint16_t extra_size() const { return read_16(16); }

private:
    std::uint16_t read_16(std::size_t offset) const;
    std::uint32_t read_32(std::size_t offset) const;

    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t size_;
};

} // namespace klangor
