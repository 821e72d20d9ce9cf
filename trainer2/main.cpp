#include "core/random_source.h"
#include "platform/clock_steady.h"
#include "platform/command_line.h"
#include "platform/event_pump_qt.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "sound/instrument_files.h"
#include "sound/sound_output.h"
#include "sound/wav_voice_control.h"
#include "trainer2/main_window.h"
#include "trainer2/window_layout.h"
#include "widgets/german_qt_texts.h"
#include "widgets/instrument_menu.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    if (const auto exit_code = klangor::handle_command_line(
            argc, argv,
            {"klangor2", "KLANGOR 2",
             "Hörtraining für Kinder: Leertaste drücken, wenn der letzte Ton beginnt"})) {
        return *exit_code;
    }
    QApplication app(argc, argv);
    const auto german_texts = klangor::install_german_qt_texts(app);
    QApplication::setApplicationName(QStringLiteral("Klangor 2"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klangor2.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("klangor2"));
    // A logout, a shutdown or Ctrl+C close the window as its close button does. Routed from the start,
    // so no signal finds the program unprepared; it is read once the event loop runs.
    QWidget* window_to_close = nullptr;
    const klangor::SignalRouter signal_router([&window_to_close](int /*signal_number*/) {
        if (window_to_close != nullptr) {
            window_to_close->close();
        }
    });
    const int screen_height =
        klangor::window_scaling_height(klangor::trainer2::k_window_design, klangor::trainer2::k_window_layout,
                                       klangor::trainer2::k_window_font_pixels);

    klangor::ClockSteady clock;
    klangor::EventPumpQt pump(clock);
    klangor::RandomSourceMt random;
    klangor::ProgramLauncherProcess launcher;
    // Declared before the window: open MIDI devices are closed and the WAV voice released before the
    // sound output goes, and the sound output finishes its file only after the window has gone.
    klangor::SoundOutput sound(clock);
    // The other program may write to the same WAV path: this program's file is complete before it starts.
    launcher.set_before_start([&sound] { sound.finish(); });
    klangor::WavVoiceControl wav(sound.engine(), &sound.voice(), sound.voice_source(), clock,
                                 klangor::instrument_folders(klangor::program_folder()));
    const auto midi_system = sound.make_midi_system();
    klangor::trainer2::MainWindow window(
        screen_height, {.clock = clock,
                        .pump = pump,
                        .random = random,
                        .midi_system = *midi_system,
                        .audio_notice = [&sound] { return sound.notice(); },
                        .wav_tones = wav,
                        .choose_instrument = [&wav](int index) { wav.choose_instrument(index); },
                        .release_wav_voice = [&wav] { wav.PoistaDirectsound(); },
                        .launcher = &launcher,
                        .output_latency_ms = [&sound] { return sound.engine().latency_ms(); },
                        .audio_output = klangor::SoundOutput::output_name()});
    wav.attach(window.parameters(), window.midi_output());
    wav.set_error_report(
        [&window](const std::string& message) { klangor::show_error_report(&window, message); });
    window_to_close = &window;
    window.show();
    const int result = QApplication::exec();
    sound.fade_out_and_wait();
    return result;
}
