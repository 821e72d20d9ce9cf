#pragma once

#include "core/random_source.h"
#include "core/wav_tones.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/midi_out.h"
#include "platform/program_launcher.h"
#include "widgets/latency_test_dialog.h"

#include <QString>

#include <functional>
#include <string>

namespace klangor {

// What a trainer's window runs on: the real clock and event loop in the program, virtual ones in tests.
struct WindowServices {
    const Clock& clock;
    EventPump& pump;
    RandomSource& random;
    MidiSystem& midi_system;                   // the MIDI devices to choose from
    std::function<std::string()> audio_notice; // German notice about the sound output, empty when all is well
    WavTones& wav_tones;
    std::function<void(int instrument_index)>
        choose_instrument{}; // 0..6 in menu order; empty: MIDI program change
    std::function<void()>
        release_wav_voice{};             // at the program's end; empty: there is no WAV voice to release
    ProgramLauncher* launcher = nullptr; // starts the other program; null: the switch only ends this one
    std::function<void()> quit{};        // leaves the outer event loop; empty: the application's own quit
    std::function<double()> output_latency_ms{}; // how long after its stamp a stamped tone is heard; empty: 0
    std::function<void()> between_patterns{};    // before a pattern starts: the output may grow; empty: none
    // The training record's file; empty: the file both programs share in the user's data folder.
    QString record_path{};
    // Where the sound engine plays (the value of KLANGOR_AUDIO_OUT, or the sound card); part of the
    // output's name under which its latency compensation is kept.
    std::string audio_output{};
    // The clock time of a key event for the latency test; empty: the clock when the event is handled.
    LatencyTestDialog::KeyTime key_time{};
};

} // namespace klangor
