#pragma once

#include "core/trainer_variant.h"
#include "platform/midi_messages.h"
#include "platform/midi_out.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klangor {

// The patches that are asked to be cached, all for channel 1.
constexpr std::array<int, 7> k_cached_patches{0, 12, 56, 71, 80, 86, 107};

// The program's MIDI output device: default device, start-up messages, patch cache, program change,
// the devices offered and the change of device. GUI thread only.
class MidiOutput {
public:
    // A device the SOUND panel offers: its identifier and its product name as listed.
    struct OfferedDevice {
        std::uint32_t id;
        std::string name;
    };

    // Uses `system`, which must outlive this object.
    MidiOutput(MidiSystem& system, TrainerVariant variant);

    // Picks the first device that is not an external MIDI port; writes midi_device_id.
    void HaeOletuslaite();
    // Opens the default device and sends the set-up messages of this trainer.
    void midi_startup();
    // Rebuilds the patch array and asks the device to cache it.
    void lataa_patchit();
    // Program change on channel 1; false, and nothing sent, for a program outside 0..127.
    bool valitse_soitin(int program);
    // The synthesizers of the system in their order, then the mapper whatever it reports itself to be.
    std::vector<OfferedDevice> offered_devices();
    // Closes the open device without a reset and opens `device_id` as `device_name`, at full volume.
    // True when it opened.
    bool change_device(std::uint32_t device_id, std::string device_name);
    // Closes the device (exit and program switch); later sends are silent.
    void close_device();

    // Sends a short message to the open device; silent when there is none.
    void short_message(std::uint32_t message);

    MidiOut* midi_out() const { return midi_out_.get(); } // null when no device is open
    std::uint32_t midi_device_id() const { return midi_device_id_; }
    const std::string& midi_device_name() const { return midi_device_name_; }
    const std::array<std::uint16_t, 128>& patches() const { return patches_; }
    TrainerVariant variant() const { return variant_; }

private:
    // The product name of a device that is listed or chosen as default: a synthesizer whose
    // capability query succeeds. Nothing for external ports and failed queries.
    std::optional<std::string> offered_device_name(std::uint32_t device_id);
    void set_full_volume();

    MidiSystem& system_;
    TrainerVariant variant_;

    std::unique_ptr<MidiOut> midi_out_;
    std::uint32_t midi_device_id_ = 0;
    std::string midi_device_name_;
    std::array<std::uint16_t, 128> patches_{}; // word p: channel mask of patch p (bit 0 = channel 1)
};

} // namespace klangor
