#pragma once

#include "widgets/program_ending.h"
#include "widgets/window_services.h"

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace klangor {

class HelpPanel;
class MidiOutput;
struct Rect;

// What both programs' windows do alike around their exercise. GUI thread only.

// Adds an item named `name` (its designer name) with the German `caption` to `menu`; owned by the menu.
QAction* add_menu_item(QMenu& menu, const char* name, const char* caption);

// Adds "NUTZUNGSHINWEISE" (named `menu_name`) with its three items, each showing its memo on `help`.
void add_help_menu(QMenuBar& bar, const char* menu_name, HelpPanel& help);

// Gives `window` the size of `design` scaled to `screen_height` and centres it on the screen.
void centre_at_design_size(QWidget& window, const Rect& design, int screen_height);

// Maximises `window`; without a window manager its geometry covers the screen all the same.
void maximise_window(QWidget& window);

// The steps of the program's end for a window: `end_playback` first, then the MIDI device closed, the
// window hidden, the WAV voice released and the outer event loop left.
ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback);

} // namespace klangor
