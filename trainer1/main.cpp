#include "core/random_source.h"
#include "platform/clock_steady.h"
#include "platform/command_line.h"
#include "platform/event_pump_qt.h"
#include "platform/event_time.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "sound/instrument_files.h"
#include "sound/sound_output.h"
#include "sound/wav_voice_control.h"
#include "trainer1/main_window.h"
#include "trainer1/window_layout.h"
#include "widgets/german_qt_texts.h"
#include "widgets/instrument_menu.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>

namespace {

// Maps the window system's time stamps onto the clock, so the latency test times each tap when it was
// pressed; every input event refines the mapping.
class InputTiming final : public QObject {
public:
    explicit InputTiming(const klangor::Clock& clock) : time_(clock) {}
    std::uint32_t key_time(const QKeyEvent& event) { return time_.happened_at(event.timestamp()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            if (const auto* input = dynamic_cast<const QInputEvent*>(event)) {
                time_.happened_at(input->timestamp());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    klangor::EventTime time_;
};

} // namespace

int main(int argc, char* argv[]) {
    if (const auto exit_code = klangor::handle_command_line(
            argc, argv,
            {"klangor1", "KLANGOR 1", "Hörtraining für Kinder: Welches von zwei Mustern hat geklungen?"})) {
        return *exit_code;
    }
    QApplication app(argc, argv);
    const auto german_texts = klangor::install_german_qt_texts(app);
    QApplication::setApplicationName(QStringLiteral("Klangor1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klangor1.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("klangor1"));
    // A logout, a shutdown or Ctrl+C close the window as its close button does. Routed from the start,
    // so no signal finds the program unprepared; it is read once the event loop runs.
    QWidget* window_to_close = nullptr;
    const klangor::SignalRouter signal_router([&window_to_close](int /*signal_number*/) {
        if (window_to_close != nullptr) {
            window_to_close->close();
        }
    });
    const int screen_height =
        klangor::window_scaling_height(klangor::trainer1::k_window_design, klangor::trainer1::k_window_layout,
                                       klangor::trainer1::k_window_font_pixels);

    klangor::ClockSteady clock;
    klangor::EventPumpQt pump(clock);
    InputTiming timing(clock);
    app.installEventFilter(&timing);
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
    klangor::trainer1::MainWindow window(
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
                        .audio_output = klangor::SoundOutput::output_name(),
                        .key_time = [&timing](const QKeyEvent& event) { return timing.key_time(event); }});
    wav.attach(window.parameters(), window.midi_output());
    wav.set_error_report(
        [&window](const std::string& message) { klangor::show_error_report(&window, message); });
    window_to_close = &window;
    window.show();
    const int result = QApplication::exec();
    sound.fade_out_and_wait();
    return result;
}
