#pragma once

#include "sound/audio_source.h"
#include "sound/soundfont_subset.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

// The embedded General MIDI synthesizer (FluidSynth inside the process) as a source of the mixer. The
// soundfont loads on a thread of its own, so the window appears at once; the settings that arrive before
// it is ready (controllers, program changes) are kept and applied when it is, tones are dropped.
// Only the samples of the programs it is made for can be read into memory; a change to any other program
// is refused and the channel keeps its instrument. The audio thread never reads the disk: it plays the
// programs the loader thread has read for it. Holding::every reads them all before it is ready;
// Holding::in_use reads only the instruments in use, and on a program change to another one the loader
// builds a synthesizer with it, which the audio thread takes over at its next block with every channel's
// settings, while the old one rings out. Until then the channel's tones are dropped rather than sounding
// with the wrong instrument.
// Construction, state queries and waiting: GUI thread; process_command, render_add and render_idle: audio
// thread only, which alone touches the synthesizers it renders.
class SynthFluidsynth final : public AudioSource {
public:
    enum class State {
        loading, // the soundfont is being read
        ready,   // sounding
        missing, // no usable soundfont: silent
        off,     // built without loading (silent output needs no synthesizer)
    };

    enum class Loading {
        at_once,    // start loading on construction
        on_request, // wait for start_loading (tests that need commands to meet a loading synthesizer)
        never,      // stay off
    };

    enum class Holding {
        every,  // all of `ready_programs`: a program change is ready at once (tools, measurements)
        in_use, // the programs selected on the channel chosen last and on every channel that has played
    };

    // Loads the first soundfont of `soundfont_paths` that exists and reads, with the samples that
    // `heard_notes` can reach in the General MIDI programs `ready_programs` (bank 0). Any other note
    // plays only the zones those reach, or nothing.
    SynthFluidsynth(int sample_rate, std::vector<std::string> soundfont_paths,
                    Loading loading = Loading::at_once,
                    std::vector<int> ready_programs = instrument_programs(),
                    HeardNotes heard_notes = program_notes(), Holding holding = Holding::every);
    explicit SynthFluidsynth(int sample_rate);
    ~SynthFluidsynth() override;
    SynthFluidsynth(const SynthFluidsynth&) = delete;
    SynthFluidsynth& operator=(const SynthFluidsynth&) = delete;

    // Where General MIDI soundfonts are looked for, in order.
    static std::vector<std::string> default_soundfont_paths();
    // The programs of the instrument menu: all that the programs ever select.
    static std::vector<int> instrument_programs();
    // Every key and velocity the programs ever strike: a melody's tones in either sound mode's pitch
    // values (a melody written for the recordings keeps its values when the mode changes to MIDI while
    // it plays; the synthesizer hears their low seven bits), its loud and soft tones, and the sound test.
    static HeardNotes program_notes();

    // Any thread.
    State state() const;
    // Waits until loading has ended (ready or missing) or `limit` has passed; true when it has ended.
    bool wait_until_loaded(std::chrono::milliseconds limit) const;
    // The soundfont in use; empty unless ready. GUI thread.
    std::string soundfont_path() const;
    // Starts loading a synthesizer built with Loading::on_request. GUI thread.
    void start_loading();
    // Controllers and program changes kept while loading, to apply when ready. Any thread.
    std::uint64_t kept_while_loading() const;
    // Commands dropped while loading: tones (they would all sound at once when ready) and what did not
    // fit. Any thread.
    std::uint64_t dropped_while_loading() const;
    // Program changes (and bank selects) refused because their samples are not in memory. Any thread.
    std::uint64_t refused_programs() const;
    // Waits until the synthesizer the audio thread renders from its next block on holds `program`, or
    // `limit` has passed; true when it does. False at once unless ready, or for a program it may not
    // play. GUI thread.
    bool wait_until_holding(int program, std::chrono::milliseconds limit) const;
    // Tones dropped because their channel's instrument was still being read. Any thread.
    std::uint64_t tones_before_instrument() const;
    // Times the soundfont was opened or read on the audio thread: never, by design. Any thread.
    std::uint64_t soundfont_reads_on_audio_thread() const;

    std::string notice() const override;
    // A synthesizer starts a note only at its next 64-frame block. One of the two that is silent moves its
    // blocks so that the tone starts on its very frame; where both still sound, half a block early centres
    // the nearer of their next blocks on it.
    int command_lead_frames() const override { return 32; }
    void process_command(const EngineCommand& command, int frames_until_due) override;
    void render_add(float* mix, int frames) override;
    bool render_idle() const override;
    void render_skip(int frames) override;

    // Notice shown when no soundfont could be loaded.
    static const char* const k_missing_notice;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace klangor
