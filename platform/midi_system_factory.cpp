/*
 * Chooses the MIDI system for the program: on Linux the ALSA one when MidiSystemAlsa::create
 * yields it, and otherwise a system with no ports, so the caller always gets a non-null object.
 */
#include "platform/midi_out.h"

#if defined(__linux__)
#include "platform/midi_system_alsa.h"
#endif

namespace klangor {
namespace {

// A system without MIDI ports. GUI thread only.
class MidiSystemEmpty final : public MidiSystem {
public:
    // With zero devices no id names a port, so the other three methods refuse every id.
    std::uint32_t device_count() override { return 0; }
    std::optional<MidiOutCaps> capabilities(std::uint32_t /*device_id*/) override { return std::nullopt; }
    std::unique_ptr<MidiOut> open(std::uint32_t /*device_id*/) override { return nullptr; }
    bool set_volume(std::uint32_t /*device_id*/, std::uint32_t /*volume*/) override { return false; }
};

} // namespace

std::unique_ptr<MidiSystem> make_system_midi_ports() {
#if defined(__linux__)
    // A null result from create falls through to the empty system rather than failing.
    if (auto sequencer = MidiSystemAlsa::create()) {
        return sequencer;
    }
#endif
    return std::make_unique<MidiSystemEmpty>();
}

} // namespace klangor
