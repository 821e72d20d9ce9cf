/*
 * Reads each field byte by byte in little-endian order, so the values do not depend on the host's
 * byte order.
 */
#include "sound/wave_format_record.h"

#include <algorithm>

namespace klangor {

WaveFormatRecord::WaveFormatRecord(std::uint16_t extra_size)
    : block_(std::make_unique<std::uint8_t[]>(k_header_size + extra_size)),
      size_(k_header_size + extra_size) {
    // The extra size goes to offsets 16 and 17, low byte first; make_unique has already zeroed the
    // rest.
    block_[16] = static_cast<std::uint8_t>(extra_size & 0xFF);
    block_[17] = static_cast<std::uint8_t>(extra_size >> 8);
}

void WaveFormatRecord::set_pcm_fields(std::span<const std::uint8_t, k_pcm_fields_size> fields) {
    // Stops before offset 16, keeping the extra size the constructor wrote.
    std::copy(fields.begin(), fields.end(), block_.get());
}

std::uint16_t WaveFormatRecord::read_16(std::size_t offset) const {
    return static_cast<std::uint16_t>(block_[offset] | block_[offset + 1] << 8);
}

std::uint32_t WaveFormatRecord::read_32(std::size_t offset) const {
    // Bytes 44 AC 00 00 give 44100.
    return static_cast<std::uint32_t>(read_16(offset)) | static_cast<std::uint32_t>(read_16(offset + 2))
                                                             << 16;
}

} // namespace klangor
