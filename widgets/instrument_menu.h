#pragma once

#include <array>
#include <functional>

class QMenu;
class QMenuBar;

namespace klangor {

// One item of the menu "INSTRUMENTE", the same in both programs.
struct Instrument {
    const char* item_name; // the menu item's object name
    const char* caption;
    int midi_program;
    const char* wav_file;
};

inline constexpr std::array<Instrument, 7> k_instruments{{
    {"PIANO1", "KLAVIER", 0, "piano.wav"},
    {"MARIMBA1", "MARIMBA", 12, "marimba.wav"},
    {"TRUMPETTI1", "TROMPETE", 56, "trumpet.wav"},
    {"KLARINETTI1", "KLARINETTE", 71, "clarinet.wav"},
    {"ELEKTRONINEN11", "KEYBOARD 1", 88, "solosynth.wav"},
    {"ELEKTRONINEN21", "KEYBOARD 2", 80, "square.wav"},
    {"KOTO1", "KOTO", 107, "koto.wav"},
}};

// Adds the menu "INSTRUMENTE" (VALITSESOITIN1) with its seven items, no check marks; a click calls
// `choose` with the item's index 0..6 in menu order. GUI thread only.
QMenu* add_instrument_menu(QMenuBar& bar, std::function<void(int instrument_index)> choose);

} // namespace klangor
