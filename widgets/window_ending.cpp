/*
 * Builds the steps that end a program for one window: each step wraps the window, the MIDI output
 * or one of the window services, and steps the services leave empty fall back to doing nothing or
 * to the application's own quit.
 */
#include "widgets/window_ending.h"

#include "sound/midi_output.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace klangor {

ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback) {
    // The lambdas keep references, so the window, the services and the MIDI output must outlive
    // the returned steps.
    return {
        .end_playback = std::move(end_playback),
        .close_midi = [&midi_output] { midi_output.close_device(); },
        .close_window = [&window] { window.close(); },
        .release_wav_voice =
            [&services] {
                if (services.release_wav_voice) {
                    services.release_wav_voice();
                }
            },
        .quit =
            [&services] {
                // A quit the services bring replaces the application's quit entirely, so a test's
                // virtual event loop is the one left.
                if (services.quit) {
                    services.quit();
                } else {
                    // Queued: the outer event loop ends once the handler that asked has returned.
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                }
            },
    };
}

} // namespace klangor
