#pragma once

#include "widgets/trainer_window.h"

#include <functional>
#include <memory>

namespace klangor {

// Builds a program's window on the services the start-up has made.
using MakeTrainerWindow = std::function<std::unique_ptr<TrainerWindow>(int screen_height, WindowServices)>;

// A trainer program from its command line to its end: --help and --version, the application, the
// sound output and the WAV voice, the window scaled to what the desktop gives, the event loop, and the
// sound faded out at the end. Returns the program's exit code. Call once, from main().
int run_trainer_program(int argc, char* argv[], const TrainerDescription& description,
                        const MakeTrainerWindow& make_window);

} // namespace klangor
