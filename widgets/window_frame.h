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
struct ExerciseParameters;
class MidiOutput;
struct Rect;

// What both programs' windows do alike around their exercise. GUI thread only.

// Adds an item named `name` (its designer name) with the German `caption` to `menu`; owned by the menu.
QAction* add_menu_item(QMenu& menu, const char* name, const char* caption);

// Adds "NUTZUNGSHINWEISE" (named `menu_name`) with its three items, each showing its memo on `help`.
void add_help_menu(QMenuBar& bar, const char* menu_name, HelpPanel& help);

// The designer names of a program's menus and the caption of its switch to the other program.
struct MenuNames {
    const char* file_menu;      // "DATEI"
    const char* switch_item;    // the other program
    const char* switch_caption; // "KLANGOR 1" or "KLANGOR 2"
    const char* exit_item;      // "EXIT"
    const char* sound_item;     // "SOUND", a command of its own in the bar
    const char* help_menu;      // "NUTZUNGSHINWEISE"
};

// What the menus of a program call.
struct MenuActions {
    std::function<void()> switch_program;
    std::function<void()> reset;
    std::function<void()> exit_program;
    std::function<void(int instrument_index)> choose_instrument;
    std::function<void()> open_sound_panel;
};

// Fills `bar` with "DATEI" (switch, "RESET", "EXIT"), "INSTRUMENTE", "SOUND" and "NUTZUNGSHINWEISE", in
// that order; the menu stays in the window, as the adult knows it.
void add_program_menus(QMenuBar& bar, const MenuNames& names, const MenuActions& actions, HelpPanel& help);

// The instrument menu's choice: the WAV voice's handler where the program has one, else the MIDI
// program change of that instrument. An index outside 0..6 does nothing.
void choose_instrument(int instrument_index, const WindowServices& services, ExerciseParameters& parameters,
                       MidiOutput& midi_output);

// Gives `window` the size of `design` scaled to `screen_height` and centres it on the screen.
void centre_at_design_size(QWidget& window, const Rect& design, int screen_height);

// Maximises `window`; without a window manager its geometry covers the screen all the same.
void maximise_window(QWidget& window);

// The steps of the program's end for a window: `end_playback` first, then the MIDI device closed, the
// window hidden, the WAV voice released and the outer event loop left.
ProgramEnding::Steps window_ending_steps(QWidget& window, const WindowServices& services,
                                         MidiOutput& midi_output, std::function<void()> end_playback);

} // namespace klangor
