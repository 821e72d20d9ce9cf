#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klangor {

// Texts of the SOUND panel's status line Edit3.
constexpr std::string_view k_selection_succeeded = "Ihre Auswahl war erfolgreich";
constexpr std::string_view k_selection_failed = "Ihre Auswahl war nicht erfolgreich";
constexpr std::string_view k_midi_mode_text = "MIDI MODE";
constexpr std::string_view k_wav_mode_text = "WAV MODE";

// What the SOUND panel Panel7 shows; the panel widget paints it.
struct SoundPanelModel {
    bool visible = false;
    std::vector<std::string> combo_items; // ComboBox1's list, one entry per device offered
    std::string combo_text;               // ComboBox1's edit text
    std::string edit3_text;               // the status line
};

// What WAV mode adds to the SOUND panel; empty until the WAV voice fills it in.
struct WavModeHooks {
    std::function<bool()> wav_button;      // WAV button clicked; true when WAV mode was set up
    std::function<void()> test_tone_start; // SOUND TEST pressed while midi_mode is false
    std::function<void()> test_tone_stop;  // SOUND TEST released while midi_mode is false
    std::function<void()> midi_button;     // MIDI button clicked: a WAV tone still sounding is silenced
};

} // namespace klangor
