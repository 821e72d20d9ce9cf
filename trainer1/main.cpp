#include "core/random_source.h"
#include "core/wav_tones.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "sound/sound_output.h"
#include "trainer1/main_window.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor1"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;

    klangor::ClockSteady clock;
    klangor::EventPumpQt pump(clock);
    klangor::RandomSourceMt random;
    klangor::WavTonesSilent wav_tones;
    klangor::ProgramLauncherProcess launcher;
    // Declared before the window: open MIDI devices are closed before the sound output goes, and the
    // sound output finishes its file only after the window has gone.
    klangor::SoundOutput sound(clock);
    const auto midi_system = sound.make_midi_system();
    klangor::trainer1::MainWindow window(screen_height, {.clock = clock,
                                                         .pump = pump,
                                                         .random = random,
                                                         .midi_system = *midi_system,
                                                         .audio_notice = [&sound] { return sound.notice(); },
                                                         .wav_tones = wav_tones,
                                                         .launcher = &launcher});
    // A logout, a shutdown or Ctrl+C close the window as its close button does.
    const klangor::SignalRouter signal_router([&window](int /*signal_number*/) { window.close(); });
    window.show();
    return QApplication::exec();
}
