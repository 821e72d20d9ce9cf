#pragma once

#include "platform/midi_out.h"

#include <array>
#include <chrono>

namespace klangor {

class AudioEngine;
class Clock;
class SynthFluidsynth;

// The embedded synthesizer opened as a MIDI device: each message goes to the audio engine stamped with
// the clock time at which it was sent. Closing silences its notes. A synthesizer that holds only the
// instrument in use reads a newly chosen one on its loader thread: the first tone on a channel after its
// program change waits here until the instrument is in memory (up to k_instrument_wait), so it sounds
// with its instrument rather than not at all. GUI thread only.
class MidiOutEmbedded final : public MidiOut {
public:
    // Longest wait for an instrument: far longer than reading one, short enough not to hang the window.
    static constexpr std::chrono::milliseconds k_instrument_wait{1000};

    // `engine`, `clock` and `synth` (when given) must outlive the device; `synth_source` is the
    // synthesizer's mixer index. Without `synth` nothing waits.
    MidiOutEmbedded(AudioEngine& engine, int synth_source, const Clock& clock,
                    const SynthFluidsynth* synth = nullptr);
    ~MidiOutEmbedded() override;
    MidiOutEmbedded(const MidiOutEmbedded&) = delete;
    MidiOutEmbedded& operator=(const MidiOutEmbedded&) = delete;

    void short_message(std::uint32_t message) override;
    bool takes_time_stamps() const override { return true; }
    void short_message_at(std::uint32_t message, std::uint32_t time_ms) override;
    bool withdraw_at(std::uint32_t message, std::uint32_t time_ms) override;
    void reset() override;
    // The synthesizer holds the instruments the programs play before it is ready: nothing to load here.
    bool cache_patches(int bank, const std::array<std::uint16_t, 128>& patches, int flags) override;

private:
    // Before a tone: waits for the program last sent on its channel, once.
    void await_instrument(std::uint32_t message);
    void send(std::uint32_t message, std::uint32_t time_ms);

    AudioEngine& engine_;
    const int synth_source_;
    const Clock& clock_;
    const SynthFluidsynth* synth_;
    std::array<int, 16> awaited_program_{}; // per channel: sent, not yet seen in memory; -1: none
};

} // namespace klangor
