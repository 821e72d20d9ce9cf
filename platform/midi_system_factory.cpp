#include "platform/midi_out.h"

namespace klangor {
namespace {

// A system without MIDI ports.
class MidiSystemEmpty final : public MidiSystem {
public:
    std::uint32_t device_count() override { return 0; }
    std::optional<MidiOutCaps> capabilities(std::uint32_t /*device_id*/) override { return std::nullopt; }
    std::unique_ptr<MidiOut> open(std::uint32_t /*device_id*/) override { return nullptr; }
    bool set_volume(std::uint32_t /*device_id*/, std::uint32_t /*volume*/) override { return false; }
};

} // namespace

std::unique_ptr<MidiSystem> make_system_midi_ports() {
    return std::make_unique<MidiSystemEmpty>();
}

} // namespace klangor
