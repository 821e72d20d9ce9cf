#pragma once

// Builds RIFF WAVE files byte by byte for tests and fuzz seeds, including malformed ones.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace klangor::test {

using Bytes = std::vector<std::uint8_t>;

inline void append_text(Bytes& out, std::string_view four_chars) {
    for (std::size_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(i < four_chars.size() ? four_chars[i] : ' '));
    }
}

inline void append_16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void append_32(Bytes& out, std::uint32_t value) {
    append_16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    append_16(out, static_cast<std::uint16_t>(value >> 16));
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A chunk: identifier, stated size (the payload's size unless given), payload, and a pad byte after
// an odd payload unless `pad` is false.
inline Bytes chunk(std::string_view id, const Bytes& payload, std::optional<std::uint32_t> stated_size = {},
                   bool pad = true) {
    Bytes out;
    append_text(out, id);
    append_32(out, stated_size.value_or(static_cast<std::uint32_t>(payload.size())));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && payload.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

// A "RIFF" chunk of the given form type around `body` (its stated size counts the form type).
inline Bytes riff(std::string_view form_type, const Bytes& body,
                  std::optional<std::uint32_t> stated_size = {}) {
    Bytes payload;
    append_text(payload, form_type);
    payload.insert(payload.end(), body.begin(), body.end());
    return chunk("RIFF", payload, stated_size, false);
}

// The 16 PCM fields of a format chunk.
inline Bytes pcm_fields(std::uint16_t format_tag = 1, std::uint16_t channels = 1,
                        std::uint32_t samples_per_second = 44100, std::uint16_t bits_per_sample = 16) {
    const auto block_alignment = static_cast<std::uint16_t>(channels * bits_per_sample / 8);
    Bytes out;
    append_16(out, format_tag);
    append_16(out, channels);
    append_32(out, samples_per_second);
    append_32(out, samples_per_second * block_alignment);
    append_16(out, block_alignment);
    append_16(out, bits_per_sample);
    return out;
}

// `count` sample bytes 0, 1, 2, ... (mod 251, so runs do not repeat at buffer sizes).
inline Bytes ramp(std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(i % 251);
    }
    return out;
}

// A well-formed mono 16-bit PCM file holding `samples`.
inline Bytes pcm_wave(const Bytes& samples) {
    return riff("WAVE", join({chunk("fmt ", pcm_fields()), chunk("data", samples)}));
}

// A file holding `bytes` under a fresh name in the temporary folder, removed again on destruction.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes)
        : path_(std::filesystem::temp_directory_path() /
                ("klangor_test_" + std::to_string(std::random_device{}()) + ".riff")) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

} // namespace klangor::test
