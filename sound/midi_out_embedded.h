#pragma once

#include "platform/midi_out.h"

#include <array>

namespace klangor {

class AudioEngine;
class Clock;

// The embedded synthesizer opened as a MIDI device: each message goes to the audio engine stamped with
// the clock time at which it was sent. Closing silences its notes. A synthesizer that holds only the
// instrument in use reads a newly chosen one on its loader thread; nothing here waits for it, since the
// playback sends its tones from the GUI thread: a tone due before the instrument is in memory is dropped
// by the synthesizer rather than played with the old one. GUI thread only.
class MidiOutEmbedded final : public MidiOut {
public:
    // `engine` and `clock` must outlive the device; `synth_source` is the synthesizer's mixer index.
    MidiOutEmbedded(AudioEngine& engine, int synth_source, const Clock& clock);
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
    void send(std::uint32_t message, std::uint32_t time_ms);

    AudioEngine& engine_;
    const int synth_source_;
    const Clock& clock_;
};

} // namespace klangor
