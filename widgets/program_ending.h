#pragma once

#include "platform/program_launcher.h"

#include <functional>
#include <ostream>
#include <string>

namespace klangor {

// The ways a program ends: EXIT, the switch to the other program, and a close request (the window's
// close button, the desktop's close, SIGTERM, SIGINT). All run the same sequence: end a running
// melody at once, close the MIDI device, close the window, release the WAV voice, then leave the
// outer event loop. Nothing is destroyed here, so a request that arrives inside the nested playback
// loop is safe: that loop returns, and the program ends once the handler below it has returned.
// The first request wins; later ones do nothing. GUI thread only.
class ProgramEnding {
public:
    struct Steps {
        std::function<void()> end_playback;      // silence; the exercise neither scores nor replays after it
        std::function<void()> close_midi;        // close the MIDI output device
        std::function<void()> close_window;      // hide the window (never destroy it here)
        std::function<void()> release_wav_voice; // may be empty
        std::function<void()> quit;              // leave the outer event loop once control returns to it
    };

    // `own_name` prefixes the line written to `errors` when `other_program` cannot be started.
    ProgramEnding(Steps steps, ProgramLauncher* launcher, std::string own_name, std::string other_program,
                  std::ostream& errors);

    // EXIT.
    void exit_program();
    // The menu item that switches to the other program: ends this one and starts the other.
    void switch_program();
    // The window's close button, the desktop's close request, SIGTERM or SIGINT.
    void close_requested();

    bool ending() const { return ending_; }

private:
    bool begin();
    void finish();

    Steps steps_;
    ProgramLauncher* launcher_; // may be null: then the switch only ends this program
    std::string own_name_;
    std::string other_program_;
    std::ostream& errors_;
    bool ending_ = false;
};

} // namespace klangor
