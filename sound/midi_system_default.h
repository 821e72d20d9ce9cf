#pragma once

#include "platform/midi_out.h"

#include <memory>

namespace klangor {

class AudioEngine;
class Clock;

// The MIDI devices the programs offer: device 0 is the embedded synthesizer, devices 1..n the system's
// MIDI ports, and the mapper (k_midi_mapper_id) routes to the default synthesizer. GUI thread only.
class MidiSystemDefault final : public MidiSystem {
public:
    // Product name of the embedded synthesizer.
    static constexpr const char* k_synth_name = "KLANGOR Synthesizer";
    // Product name of the mapper.
    static constexpr const char* k_mapper_name = "MIDI-Mapper";

    // `engine` and `clock` must outlive this system and every device it opens.
    MidiSystemDefault(AudioEngine& engine, int synth_source, const Clock& clock,
                      std::unique_ptr<MidiSystem> ports);

    std::uint32_t device_count() override;
    std::optional<MidiOutCaps> capabilities(std::uint32_t device_id) override;
    std::unique_ptr<MidiOut> open(std::uint32_t device_id) override;
    // On the embedded synthesizer this sets its output gain (the mean of left and right).
    bool set_volume(std::uint32_t device_id, std::uint32_t volume) override;

private:
    // The first device that is not an external MIDI port; the embedded synthesizer in practice.
    std::uint32_t default_synthesizer();

    AudioEngine& engine_;
    const int synth_source_;
    const Clock& clock_;
    std::unique_ptr<MidiSystem> ports_;
};

} // namespace klangor
