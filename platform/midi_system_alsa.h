#pragma once

#include "platform/midi_out.h"

#include <memory>

namespace klangor {

struct AlsaSequencer;

// The writable ports of the other clients of the ALSA sequencer as MIDI output devices. The list is
// taken afresh by device_count(); capabilities(), open() and set_volume() refer to that list. GUI
// thread only.
class MidiSystemAlsa final : public MidiSystem {
public:
    // Connects to the sequencer as client "KLANGOR"; nullptr when the system has none.
    static std::unique_ptr<MidiSystemAlsa> create();
    ~MidiSystemAlsa() override;

    std::uint32_t device_count() override;
    std::optional<MidiOutCaps> capabilities(std::uint32_t device_id) override;
    // Creates a port of our own and connects it to the device's port; nullptr when that fails.
    std::unique_ptr<MidiOut> open(std::uint32_t device_id) override;
    // ALSA ports have no output volume: always refused.
    bool set_volume(std::uint32_t device_id, std::uint32_t volume) override;

private:
    struct Impl;
    explicit MidiSystemAlsa(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Kind of a sequencer port from its type bits (snd_seq_port_info_get_type): a port that generates
// sound itself (hardware or software synthesizer, sample player) is a synthesizer, anything else a port.
MidiTechnology alsa_port_technology(unsigned int port_type);

} // namespace klangor
