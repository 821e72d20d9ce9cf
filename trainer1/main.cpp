#include "core/random_source.h"
#include "core/wav_tones.h"
#include "platform/clock_steady.h"
#include "platform/event_pump_qt.h"
#include "platform/program_launcher_process.h"
#include "platform/signal_router.h"
#include "sound/sound_output.h"
#include "trainer1/event_pump_wake_after_wait.h"
#include "trainer1/main_window.h"

#include <QApplication>
#include <QScreen>

#include <chrono>
#include <thread>

namespace {

constexpr std::uint32_t k_fade_ms = 40;   // the synthesizer's fade to silence at the end
constexpr std::uint32_t k_fade_steps = 8; // gain steps; the synthesizer ramps between them
constexpr double k_after_fade_ms = 30.0;  // the last faded block is written

// A tone still in its release when the program ends would be cut off in the middle: the synthesizer
// fades out first, and the output runs until that has been heard, so a WAV file ends without a cut
// tone (the reverberation's faint tail is all that remains).
void fade_out_and_wait(klangor::SoundOutput& sound, const klangor::Clock& clock) {
    const std::uint32_t now = clock.time_ms();
    for (std::uint32_t step = 1; step <= k_fade_steps; ++step) {
        klangor::EngineCommand fade;
        fade.kind = klangor::EngineCommand::Kind::gain;
        fade.source = static_cast<std::uint8_t>(sound.synth_source());
        fade.time_ms = now + step * k_fade_ms / k_fade_steps;
        fade.value = 1.0F - static_cast<float>(step) / k_fade_steps;
        sound.engine().send(fade);
    }
    const double heard_silent_ms = sound.engine().latency_ms() + k_fade_ms + k_after_fade_ms;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(heard_silent_ms));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Klangor1"));
    // A logout, a shutdown or Ctrl+C close the window as its close button does. Routed from the start,
    // so no signal finds the program unprepared; it is read once the event loop runs.
    QWidget* window_to_close = nullptr;
    const klangor::SignalRouter signal_router([&window_to_close](int /*signal_number*/) {
        if (window_to_close != nullptr) {
            window_to_close->close();
        }
    });
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_height = screen != nullptr ? screen->geometry().height() : 600;

    klangor::ClockSteady clock;
    klangor::EventPumpQt qt_pump(clock);
    klangor::trainer1::EventPumpWakeAfterWait pump(qt_pump);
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
    window_to_close = &window;
    window.show();
    const int result = QApplication::exec();
    fade_out_and_wait(sound, clock);
    return result;
}
