#pragma once

#include "widgets/design_layout.h"
#include "widgets/settings_panel.h"

#include <array>

namespace klangor::trainer2 {

// The window's font height on a 600-pixel screen.
constexpr int k_window_font_pixels = 13;

// The window's outer size on a 600-pixel screen.
constexpr Rect k_window_design{0, 0, 805, 606};

// Every control of klangor2's window at its design place (600-pixel screen), relative to its parent;
// an empty parent is the window's client area. Within a parent, later rows lie on top: the green
// arrow covers the start button, the response button and the status panel. The SOUND panel's own
// controls are placed by the panel itself.
inline constexpr std::array<ControlPlace, 39> k_window_layout{{
    {"pi1", "", {32, 232, 65, 25}},       // hidden reference panel of the rectangles' size
    {"Panel13", "", {16, 311, 766, 231}}, // settings panel
    {"GroupBox1", "Panel13", {20, 10, 281, 81}},
    {"Panel1", "GroupBox1", {10, 20, 51, 51}},
    {"Panel2", "GroupBox1", {80, 20, 51, 51}},
    {"Panel3", "GroupBox1", {150, 20, 51, 51}},
    {"Panel4", "GroupBox1", {220, 20, 51, 51}},
    {"GroupBox2", "Panel13", {20, 96, 281, 115}},
    {"Image1", "GroupBox2", {23, 20, 62, 39}},
    {"Image2", "GroupBox2", {183, 16, 75, 46}},
    {"ScrollBar1", "GroupBox2", {20, 70, 241, 31}},
    {"GroupBox3", "Panel13", {312, 10, 209, 201}},
    {"PaintBox1", "GroupBox3", {16, 19, 180, 168}},
    {"GroupBox4", "Panel13", {534, 115, 206, 96}},
    {"Image3", "GroupBox4", {30, 14, 153, 36}},
    {"ScrollBar2", "GroupBox4", {20, 55, 167, 28}},
    {"GroupBox5", "Panel13", {534, 10, 206, 99}},
    {"Edit1", "GroupBox5", {14, 59, 90, 32}},
    {"Edit2", "GroupBox5", {13, 17, 89, 34}},
    {"BitBtn1", "GroupBox5", {119, 43, 10, 32}},
    {"Button3", "GroupBox5", {174, 25, 18, 33}},
    {"Panel8", "GroupBox5", {116, 16, 19, 22}},
    {"BitBtn2", "GroupBox5", {113, 14, 85, 78}},
    {"Panel5", "", {236, 12, 545, 283}}, // help panel
    {"Memo1", "Panel5", {16, 16, 422, 254}},
    {"Button6", "Panel5", {447, 213, 89, 57}},
    {"Memo3", "Panel5", {15, 15, 422, 256}},
    {"Memo4", "Panel5", {15, 14, 424, 258}},
    {"Panel6", "", {292, 90, 201, 286}}, // about panel
    {"Label1", "Panel6", {37, 25, 130, 29}},
    {"Label9", "Panel6", {60, 58, 78, 16}},
    {"Label2", "Panel6", {55, 79, 91, 16}},
    {"Label3", "Panel6", {70, 113, 90, 16}},
    {"Label4", "Panel6", {37, 143, 130, 16}},
    {"Label5", "Panel6", {45, 163, 120, 16}},
    {"Label10", "Panel6", {72, 186, 100, 16}},
    {"Button7", "Panel6", {101, 215, 89, 57}},
    {"Panel7", "", {16, 12, 765, 284}}, // SOUND panel
    {"NoteArea", "", {0, 0, 805, 311}}, // where the rectangles are painted, in front of the about panel
}};

// The settings panel Panel13 as klangor2 names its controls: the count in the upper box Edit2, the
// percentage in the lower box Edit1.
inline constexpr SettingsPanelDesign k_settings_panel_design{
    .panel_name = "Panel13",
    .swatch_names = {"Panel1", "Panel2", "Panel3", "Panel4"},
    .articulation_group = "GroupBox4",
    .board_group = "GroupBox3",
    .score_group = "GroupBox5",
    .correct_field_name = "Edit2",
    .percentage_field_name = "Edit1",
    .arrow_name = "BitBtn2",
    .tempo_step = 15,
    .layout = k_window_layout,
};

} // namespace klangor::trainer2
