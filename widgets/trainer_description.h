#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/task_kind.h"
#include "core/trainer_variant.h"
#include "core/window_scaling.h"
#include "record/record_types.h"
#include "widgets/about_panel.h"
#include "widgets/design_layout.h"
#include "widgets/help_panel.h"
#include "widgets/settings_panel.h"
#include "widgets/window_menus.h"

#include <span>
#include <vector>

namespace klangor {

// One Qt key and the exercise's code for it.
struct KeyBinding {
    int qt_key;
    int exercise_key;
};

// What makes one program itself, as data: the window is built from it. Read-only.
struct TrainerDescription {
    Program program;
    const char* caption;          // the window's caption, "KLANGOR 1"
    const char* command;          // this program's command, "klangor1"
    const char* other_command;    // the program the menu switches to
    const char* summary;          // one line for --help
    const char* application_name; // Qt's name of the application
    TrainerVariant variant;
    ExerciseParameters (*defaults)();            // the start-up settings
    ExerciseScreen (*screen)(int screen_height); // the rectangles and their reference size
    LayoutGrid (*grid)(int screen_height);       // the grid the catalogue draws on
    Rect window_design;                          // the window's outer size on a 600-pixel screen
    int font_pixels;                             // the window's font on a 600-pixel screen
    std::span<const ControlPlace> layout;        // every control at its design place
    const SettingsPanelDesign* settings_panel;   // the settings panel's own names
    MenuNames menu_names;
    AboutPanelContent (*about)();
    HelpPanelContent (*help)();
    std::span<const KeyBinding> keys;                // the keys the exercise knows
    std::vector<TaskKind> (*task_kinds)() = nullptr; // each task's kind, index = task number
    int tasks_per_draw = 1;                          // tasks the flow draws at once: trainer 1 a pair
};

} // namespace klangor
