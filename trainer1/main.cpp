#include "core/random_source.h"
#include "core/wav_tones.h"
#include "platform/clock_steady.h"
#include "platform/command_line.h"
#include "platform/event_pump_qt.h"
#include "sound/sound_output.h"
#include "trainer1/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char* argv[]) {
    if (const auto exit_code = klangor::handle_command_line(
            argc, argv,
            {"klangor1", "KLANGOR 1", "Hörtraining für Kinder: Welches von zwei Mustern hat geklungen?"})) {
        return *exit_code;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klangor1.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("klangor1"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;

    klangor::ClockSteady clock;
    klangor::EventPumpQt pump(clock);
    klangor::RandomSourceMt random;
    klangor::WavTonesSilent wav_tones;
    // Declared before the window: open MIDI devices are closed before the sound output goes.
    klangor::SoundOutput sound(clock);
    const auto midi_system = sound.make_midi_system();
    klangor::trainer1::MainWindow window(
        screen_height, {clock, pump, random, *midi_system, [&sound] { return sound.notice(); }, wav_tones});
    window.show();
    return QApplication::exec();
}
