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
constexpr std::uint32_t k_program_change_channel1 = 0x007F00C0; // + program * 256
constexpr std::uint32_t k_program_change_channel2 = 0x007F00C1; // program 0
constexpr std::uint32_t k_full_volume_channel1 = 0x007F07B0;    // controller 7 = 127
constexpr std::uint32_t k_full_volume_channel2 = 0x007F07B1;
constexpr std::uint32_t k_test_tone_on = 0x007F3290; // key 50, velocity 127

enum class MessageKind {
    note_off, // also a note-on with velocity 0, which every receiver treats as one
    note_on,
    key_pressure,
    controller,
    program_change,
    channel_pressure,
    pitch_bend,
    other, // no status byte, or a system message: nothing a short message carries for us
};

// A short message taken apart. Plain value, any thread.
struct Decoded {
    MessageKind kind = MessageKind::other;
    int channel = 0; // 0..15
    int data1 = 0;   // 0..127
    int data2 = 0;   // 0..127
};

constexpr Decoded decode(std::uint32_t message) {
    const auto status = static_cast<int>(message & 0xFFU);
    Decoded decoded{MessageKind::other, status & 0x0F, static_cast<int>((message >> 8) & 0x7FU),
                    static_cast<int>((message >> 16) & 0x7FU)};
    switch (status & 0xF0) {
    case 0x80:
        decoded.kind = MessageKind::note_off;
        break;
    case 0x90:
        decoded.kind = decoded.data2 == 0 ? MessageKind::note_off : MessageKind::note_on;
        break;
    case 0xA0:
        decoded.kind = MessageKind::key_pressure;
        break;
    case 0xB0:
        decoded.kind = MessageKind::controller;
        break;
    case 0xC0:
        decoded.kind = MessageKind::program_change;
        break;
    case 0xD0:
        decoded.kind = MessageKind::channel_pressure;
        break;
    case 0xE0:
        decoded.kind = MessageKind::pitch_bend;
        break;
    default:
        break;
    }
    return decoded;
}

} // namespace klangor::midi
