#pragma once

#include <cstdint>

namespace klangor::midi {

// A short message packed as status + data1 * 256 + data2 * 65536.
constexpr std::uint32_t pack(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return static_cast<std::uint32_t>(status) | (static_cast<std::uint32_t>(data1) << 8) |
           (static_cast<std::uint32_t>(data2) << 16);
}

constexpr std::uint8_t k_note_on = 0x90;
constexpr std::uint8_t k_note_off = 0x80;
constexpr std::uint8_t k_accent_key = 60;
constexpr std::uint8_t k_level_velocity = 115;
constexpr std::uint8_t k_loud_velocity = 127;
constexpr std::uint8_t k_soft_velocity = 60;
// Control change 123 (all notes off) on channel 1: how every tone of a melody is stopped.
constexpr std::uint32_t k_all_notes_off = 0x00007BB0;

} // namespace klangor::midi
