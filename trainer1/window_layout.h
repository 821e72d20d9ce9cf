#pragma once

#include "widgets/design_layout.h"
#include "widgets/settings_panel.h"

#include <array>

namespace klangor::trainer1 {

// The window's font height on a 600-pixel screen.
constexpr int k_window_font_pixels = 13;

// The window's outer size on a 600-pixel screen.
constexpr Rect k_window_design{0, 0, 809, 620};

// Every control of klangor1's window at its design place (600-pixel screen), relative to its parent;
// an empty parent is the window's client area. Within a parent, later rows lie on top. The SOUND
// panel's own controls are placed by the panel itself.
inline constexpr std::array<ControlPlace, 35> k_window_layout{{
    {"Panel1", "", {20, 313, 761, 231}}, // settings panel
    {"PaintBox1", "Panel1", {320, 16, 201, 193}},
    {"GroupBox1", "Panel1", {20, 10, 281, 81}},
    {"Panel2", "GroupBox1", {10, 20, 51, 51}},
    {"Panel3", "GroupBox1", {80, 20, 51, 51}},
    {"Panel4", "GroupBox1", {150, 20, 51, 51}},
    {"Panel5", "GroupBox1", {220, 20, 51, 51}},
    {"GroupBox2", "Panel1", {20, 96, 281, 115}},
    {"Image1", "GroupBox2", {25, 26, 61, 36}},
    {"Image2", "GroupBox2", {185, 17, 75, 46}},
    {"ScrollBar1", "GroupBox2", {21, 70, 241, 31}},
    {"GroupBox3", "Panel1", {540, 96, 201, 115}},
    {"Image3", "GroupBox3", {25, 21, 156, 36}},
    {"ScrollBar2", "GroupBox3", {20, 70, 161, 31}},
    {"Edit1", "Panel1", {540, 20, 101, 31}},
    {"Edit2", "Panel1", {540, 60, 101, 31}},
    {"BitBtn1", "Panel1", {652, 19, 87, 73}},
    {"GroupBox4", "", {21, 17, 761, 131}},  // upper exercise area
    {"GroupBox5", "", {20, 160, 761, 131}}, // lower exercise area
    {"Panel6", "", {211, 19, 571, 276}},    // help panel
    {"Memo1", "Panel6", {12, 15, 411, 241}},
    {"Button3", "Panel6", {460, 185, 89, 66}},
    {"Memo3", "Panel6", {11, 14, 414, 243}},
    {"Memo4", "Panel6", {13, 13, 415, 245}},
    {"Panel7", "", {20, 20, 762, 276}},   // SOUND panel
    {"Panel8", "", {297, 121, 201, 286}}, // about panel
    {"label1", "Panel8", {34, 31, 130, 29}},
    {"Label10", "Panel8", {58, 64, 78, 16}},
    {"Label2", "Panel8", {51, 87, 91, 16}},
    {"Label3", "Panel8", {8, 122, 185, 16}},
    {"Label4", "Panel8", {8, 150, 185, 16}},
    {"Label5", "Panel8", {8, 168, 185, 16}},
    {"Label6", "Panel8", {8, 190, 185, 16}},
    {"Button6", "Panel8", {99, 225, 89, 51}},
    {"ypi1", "GroupBox4", {20, 42, 51, 21}}, // hidden reference panel
}};

// The settings panel Panel1 as klangor1 names its controls.
inline constexpr SettingsPanelDesign k_settings_panel_design{
    .panel_name = "Panel1",
    .swatch_names = {"Panel2", "Panel3", "Panel4", "Panel5"},
    .articulation_group = "GroupBox3",
    .board_group = nullptr,
    .score_group = nullptr,
    .correct_field_name = "Edit1",
    .percentage_field_name = "Edit2",
    .arrow_name = "BitBtn1",
    .tempo_step = 10,
    .layout = k_window_layout,
};

} // namespace klangor::trainer1
