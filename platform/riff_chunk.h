#pragma once

#include <cstdint>
#include <string_view>

namespace klangor {

// A four-character chunk identifier as it lies on disk: the first character in the low byte.
using FourCC = std::uint32_t;

// The identifier of four characters; shorter text is padded with spaces, longer text cut at four.
constexpr FourCC string_to_fourcc(std::string_view text) {
    FourCC code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        code |= static_cast<FourCC>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return code;
}

constexpr FourCC k_fourcc_riff = string_to_fourcc("RIFF");
constexpr FourCC k_fourcc_list = string_to_fourcc("LIST");

// What a descend learnt about one chunk. Plain data, any thread.
struct RiffChunk {
    FourCC id = 0;                 // the chunk's identifier; the search target before a searching descend
    std::uint32_t size = 0;        // size of the data part as stated on disk (form type included)
    FourCC form_type = 0;          // "RIFF" and "LIST" chunks only, else 0
    std::uint32_t data_offset = 0; // file offset of the data part (of the form type for "RIFF"/"LIST")
    std::uint32_t flags = 0;       // always 0 for a file opened for reading
};

} // namespace klangor
