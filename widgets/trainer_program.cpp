#include "widgets/trainer_program.h"

#include "core/random_source.h"
#include "platform/clock_steady.h"
#include "platform/command_line.h"
#include "platform/event_pump_qt.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "sound/instrument_files.h"
#include "sound/sound_output.h"
#include "sound/wav_voice_control.h"
#include "widgets/german_qt_texts.h"
#include "widgets/instrument_menu.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

namespace klangor {

namespace {

// How often a sound card that opened in the background is looked for, ms.
constexpr int k_card_take_up_every_ms = 100;

} // namespace

int run_trainer_program(int argc, char* argv[], const TrainerDescription& description,
                        const MakeTrainerWindow& make_window) {
    if (const auto exit_code = handle_command_line(
            argc, argv, {description.command, description.caption, description.summary})) {
        return *exit_code;
    }
    QApplication app(argc, argv);
    const auto german_texts = install_german_qt_texts(app);
    const QString command = QString::fromLatin1(description.command);
    QApplication::setApplicationName(QString::fromUtf8(description.application_name));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(command)));
    QGuiApplication::setDesktopFileName(command);
    // A logout, a shutdown or Ctrl+C close the window as its close button does. Routed from the start,
    // so no signal finds the program unprepared; it is read once the event loop runs.
    QWidget* window_to_close = nullptr;
    const SignalRouter signal_router([&window_to_close](int /*signal_number*/) {
        if (window_to_close != nullptr) {
            window_to_close->close();
        }
    });
    const int screen_height =
        window_scaling_height(description.window_design, description.layout, description.font_pixels);

    ClockSteady clock;
    EventPumpQt pump(clock);
    RandomSourceMt random;
    ProgramLauncherProcess launcher;
    // Declared before the window: open MIDI devices are closed and the WAV voice released before the
    // sound output goes, and the sound output finishes its file only after the window has gone.
    SoundOutput sound(clock);
    // The other program may write to the same WAV path: this program's file is complete before it starts.
    launcher.set_before_start([&sound] { sound.finish(); });
    WavVoiceControl wav(sound.engine(), &sound.voice(), sound.voice_source(), clock,
                        instrument_folders(program_folder()));
    const auto midi_system = sound.make_midi_system();
    const std::unique_ptr<TrainerWindow> window =
        make_window(screen_height, {.clock = clock,
                                    .pump = pump,
                                    .random = random,
                                    .midi_system = *midi_system,
                                    .audio_notice = [&sound] { return sound.notice(); },
                                    .wav_tones = wav,
                                    .choose_instrument = [&wav](int index) { wav.choose_instrument(index); },
                                    .release_wav_voice = [&wav] { wav.PoistaDirectsound(); },
                                    .launcher = &launcher,
                                    .output_latency_ms = [&sound] { return sound.engine().latency_ms(); },
                                    .between_patterns = [&sound] { sound.engine().grow_between_patterns(); },
                                    .audio_output = SoundOutput::output_name()});
    wav.attach(window->parameters(), window->midi_output(), window->sound_controls());
    wav.set_error_report([&window](const std::string& message) { show_error_report(window.get(), message); });
    window_to_close = window.get();
    // A sound card that opens in the background, at the start or after its server came back, is heard as
    // soon as the engine can take it up, not only from the next exercise on.
    QTimer card_take_up;
    QObject::connect(&card_take_up, &QTimer::timeout, &card_take_up,
                     [&sound, &window] { sound.engine().take_up_ready_output(window->playback().playing); });
    card_take_up.start(k_card_take_up_every_ms);
    window->show();
    const int result = QApplication::exec();
    sound.fade_out_and_wait();
    return result;
}

} // namespace klangor
