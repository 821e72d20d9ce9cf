#pragma once

#include "platform/clock_virtual.h"
#include "platform/midi_system_recording.h"
#include "platform/program_launcher_recording.h"
#include "record/training_plan.h"
#include "record/training_record.h"
#include "tests/core/random_scripted.h"
#include "tests/trainer1/system_event_pump.h"
#include "widgets/window_services.h"

#include <QAction>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace klangor::testing {

inline bool is_note_on(const MidiCall& call) {
    return call.kind == MidiCall::Kind::short_message && (call.value & 0xF0) == 0x90 &&
           ((call.value >> 16) & 0x7F) > 0;
}

// A record in `dir` whose child "Ohne Namen" has `plan`; its path.
inline QString record_with_plan(const QTemporaryDir& dir, const TrainingPlan& plan) {
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    TrainingRecord record(path);
    EXPECT_TRUE(record.set_plan(record.default_child().value(), plan));
    return path;
}

// What a trainer window runs on in the tests: a virtual clock with the scripted pump, scripted draws,
// silent WAV tones, a recording MIDI system with one synthesizer, a recording launcher, and a record in a
// temporary folder, never the user's own. GUI thread only.
class TrainerWindowServices {
public:
    struct Options {
        int screen_height = 600;
        QString record_path{}; // empty: a new record in the temporary folder
        std::function<void(int)> choose_instrument{};
        std::function<double()> output_latency_ms{};
    };

    QTemporaryDir record_dir;
    ClockVirtual clock{1000};
    SystemEventPump pump{clock};
    RandomScripted random;
    WavTonesSilent wav;
    MidiSystemRecording midi_system{{{"Synth", MidiTechnology::synthesizer}}};
    ProgramLauncherRecording launcher;
    int quit_calls = 0;
    int voice_releases = 0;

    WindowServices services(const Options& options) {
        return {.clock = clock,
                .pump = pump,
                .random = random,
                .midi_system = midi_system,
                .audio_notice = {},
                .wav_tones = wav,
                .choose_instrument = options.choose_instrument,
                .release_wav_voice = [this] { ++voice_releases; },
                .launcher = &launcher,
                .quit = [this] { ++quit_calls; },
                .output_latency_ms = options.output_latency_ms,
                .record_path = options.record_path.isEmpty()
                                   ? record_dir.filePath(QStringLiteral("verlauf.sqlite"))
                                   : options.record_path};
    }
};

// One program's window on those services.
template <typename Window> class TrainerWindowRig : public TrainerWindowServices {
public:
    explicit TrainerWindowRig(const Options& options) : window(options.screen_height, services(options)) {}

    Window window;

    QAction* action(const char* name) const {
        return window.template findChild<QAction*>(QString::fromLatin1(name));
    }
    template <typename T = QWidget> T* control(const char* name) const {
        return window.template findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace klangor::testing
