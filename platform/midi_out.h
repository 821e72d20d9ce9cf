#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace klangor {

// Device identifier of the MIDI mapper, which routes to the default synthesizer.
constexpr std::uint32_t k_midi_mapper_id = 0xFFFF;
// Longest product name a device reports, in characters.
constexpr std::size_t k_midi_product_name_length = 32;
// Full volume on both sides (left 0xFFFF, right 0xFFFF).
constexpr std::uint32_t k_midi_full_volume = 0xFFFFFFFF;
// Patch cache flag: cache as many of the asked patches as fit.
constexpr int k_midi_cache_bestfit = 2;

enum class MidiTechnology {
    synthesizer, // sounds by itself (embedded or software synthesizer)
    midi_port,   // an external MIDI port: sounds only if something is plugged in
};

struct MidiOutCaps {
    std::string product_name; // at most k_midi_product_name_length characters
    MidiTechnology technology = MidiTechnology::synthesizer;
};

// A product name as a capability record holds it: up to the first NUL, at most
// k_midi_product_name_length bytes, cut before a partial UTF-8 character.
inline std::string clip_product_name(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    if (name.size() <= k_midi_product_name_length) {
        return std::string(name);
    }
    std::size_t cut = k_midi_product_name_length;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) { // continuation byte 10xxxxxx
        --cut;
    }
    return std::string(name.substr(0, cut));
}

// One open MIDI output device. Closing is destruction. GUI thread only.
class MidiOut {
public:
    virtual ~MidiOut() = default;

    // Sends a short message packed as status + data1 * 256 + data2 * 65536. A device that has gone
    // away drops it silently.
    virtual void short_message(std::uint32_t message) = 0;
    // True when the device places a message at the clock time it carries (plus the output's constant
    // latency), so a message may be sent ahead of its time; false when it sounds as it arrives.
    virtual bool takes_time_stamps() const { return false; }
    // Sends a message due at clock time `time_ms`. A device without time stamps sends it now, so the
    // caller sends it when it is due.
    virtual void short_message_at(std::uint32_t message, std::uint32_t /*time_ms*/) {
        short_message(message);
    }
    // Takes back a message sent ahead with short_message_at(message, time_ms) before it sounds, so a
    // changed setting can move it. False when the device cannot take anything back (then nothing changes).
    virtual bool withdraw_at(std::uint32_t /*message*/, std::uint32_t /*time_ms*/) { return false; }
    // Silences every note on every channel.
    virtual void reset() = 0;
    // Asks the device to keep the patches whose channel mask is non-zero; false when it refuses.
    virtual bool cache_patches(int bank, const std::array<std::uint16_t, 128>& patches, int flags) = 0;
};

// The MIDI output devices of the system, numbered 0..device_count() - 1, plus the mapper at
// k_midi_mapper_id. GUI thread only.
class MidiSystem {
public:
    virtual ~MidiSystem() = default;

    virtual std::uint32_t device_count() = 0;
    // Name and kind of a device; nothing when the query fails (no such device, device gone).
    virtual std::optional<MidiOutCaps> capabilities(std::uint32_t device_id) = 0;
    // Opens a device; nullptr when it cannot be opened.
    virtual std::unique_ptr<MidiOut> open(std::uint32_t device_id) = 0;
    // Sets a device's output volume by identifier (low word left, high word right); false when refused.
    virtual bool set_volume(std::uint32_t device_id, std::uint32_t volume) = 0;
};

// The MIDI ports of the operating system (the ALSA sequencer on Linux); an empty system where
// there is none. The embedded synthesizer and the mapper are added on top of these by sound/.
std::unique_ptr<MidiSystem> make_system_midi_ports();

} // namespace klangor
