#pragma once

#include "widgets/window_services.h"

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace klangor {

class HelpPanel;
struct ExerciseParameters;
class MidiOutput;

// The menus both programs' windows show, and what the instrument menu does. GUI thread only.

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

} // namespace klangor
