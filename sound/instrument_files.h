#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace klangor {

// One entry of the instrument menu "INSTRUMENTE": the same seven in both programs. Constant, any thread.
struct Instrument {
    const char* menu_item; // the menu item's name
    const char* caption;
    const char* handler;
    int program;      // General MIDI program of MIDI mode
    const char* file; // the recording of WAV mode
};

constexpr std::array<Instrument, 7> k_instruments{{
    {"PIANO1", "KLAVIER", "PIANO1Click", 0, "piano.wav"},
    {"MARIMBA1", "MARIMBA", "MARIMBA1Click", 12, "marimba.wav"},
    {"TRUMPETTI1", "TROMPETE", "TRUMPETTI1Click", 56, "trumpet.wav"},
    {"KLARINETTI1", "KLARINETTE", "KLARINETTI1Click", 71, "clarinet.wav"},
    {"ELEKTRONINEN11", "KEYBOARD 1", "ELEKTRONINEN11Click", 88, "solosynth.wav"},
    {"ELEKTRONINEN21", "KEYBOARD 2", "ELEKTRONINEN21Click", 80, "square.wav"},
    {"KOTO1", "KOTO", "KOTO1Click", 107, "koto.wav"},
}};

// The folder of the running program's file. Needs the Qt application object; the working folder when
// there is none. GUI thread only.
std::filesystem::path program_folder();
// The same for a program without a Qt application object of its own (tools): one is made for the
// question and gone again. GUI thread only.
std::filesystem::path program_folder(int& argc, char** argv);

// Where the recordings are looked for, in order: the program's own folder, then the installed data
// folder `<own folder>/../share/klangor`. Any thread.
std::vector<std::filesystem::path> instrument_folders(const std::filesystem::path& own_folder);

// The path of `file_name` in the first folder that holds it; in the first folder when none does, so
// opening it fails as for a missing file. A path that is already absolute is kept. Any thread.
std::filesystem::path find_instrument_file(const std::vector<std::filesystem::path>& folders,
                                           const std::string& file_name);

} // namespace klangor
