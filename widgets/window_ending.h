#pragma once

#include "widgets/program_ending.h"
#include "widgets/window_services.h"

#include <functional>

class QWidget;

namespace klangor {

class MidiOutput;

// The steps of the program's end for a window: `end_playback` first, then the MIDI device closed, the
// window hidden, the WAV voice released and the outer event loop left. GUI thread only.
ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback);

} // namespace klangor
