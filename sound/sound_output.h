#pragma once

#include "platform/alsa_error_notice.h"
#include "platform/midi_out.h"
#include "sound/audio_engine.h"

#include <functional>
#include <memory>
#include <string>

namespace klangor {

class Clock;
class SynthFluidsynth;
class WavVoice;

// The program's sound as one piece: the audio engine with the embedded synthesizer, its output chosen
// by KLANGOR_AUDIO_OUT, and the MIDI devices built on it. Owned by the main window. GUI thread only.
class SoundOutput {
public:
    // Starts the output at once; the soundfont loads in the background (not at all for silent output), and
    // the sound card opens in the background: until the next pattern after it opened, the output is
    // silent and paced by the clock. A card whose server goes away is opened again the same way.
    explicit SoundOutput(const Clock& clock);
    // How fade_out_and_wait waits (ms): the thread sleeps; tests wait on their virtual clock.
    using Wait = std::function<void(double ms)>;

    // As above with the output setting and the sound-card driver given (tests), and the way to wait.
    SoundOutput(const Clock& clock, const char* output_setting, const CardDriverFactory& make_card,
                Wait wait = {});
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    AudioEngine& engine() { return engine_; }
    SynthFluidsynth& synth() { return *synth_; }
    int synth_source() const { return synth_source_; }
    // The WAV voice, the engine's second source.
    WavVoice& voice() { return *voice_; }
    int voice_source() const { return voice_source_; }

    // The embedded synthesizer (device 0), the system's MIDI ports and the mapper. It must not outlive this.
    std::unique_ptr<MidiSystem> make_midi_system();
    // Fades the synthesizer out and returns once that has been heard, so the program's end cuts no tone
    // in the middle (a WAV file then ends in the reverberation's faint tail). At the program's end only.
    void fade_out_and_wait();
    // Fades out as above, then stops the output, which finishes its WAV file. Before the other program
    // starts (it may write to the same path); the program's end then has nothing more to do.
    void finish();

    // Where the program plays, as the adult set it (KLANGOR_AUDIO_OUT, else "Soundkarte"); part of the
    // name the latency compensation is kept under.
    static std::string output_name();

    // German text for the SOUND panel's status line: the notice when the output fell back, the card is not
    // ready yet or its server went away, or the soundfont
    // is missing, else what carries the sound card's sound ("Ausgabe: PipeWire, 21 ms"); empty for a file or
    // silent output.
    std::string notice() const;

private:
    // First, so it outlives every output that opens ALSA: the library's own error lines would litter the
    // terminal of a machine without a sound card.
    AlsaErrorNotice alsa_errors_;
    const Clock& clock_;
    Wait wait_;
    AudioEngine engine_;
    SynthFluidsynth* synth_ = nullptr; // owned by engine_
    int synth_source_ = 0;
    WavVoice* voice_ = nullptr; // owned by engine_
    int voice_source_ = -1;
    bool finished_ = false;
};

} // namespace klangor
