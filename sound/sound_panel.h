#pragma once

#include "core/exercise_parameters.h"
#include "sound/midi_output.h"
#include "sound/sound_panel_model.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klangor {

// What the SOUND panel Panel7 does: the device list and the change of device, OK, MIDI and WAV mode, the
// test tone and the status line, on the program's MIDI output. The panel widget paints its model and
// forwards clicks here. GUI thread only.
class SoundPanel {
public:
    // Uses `output` and `parameters`, which must outlive this object.
    SoundPanel(MidiOutput& output, ExerciseParameters& parameters);

    // Returns a German notice about the audio output (no sound card, no soundfont), empty when all
    // is well; shown on the status line each time the panel opens.
    void set_audio_notice(std::function<std::string()> audio_notice);
    void set_wav_mode_hooks(WavModeHooks hooks);

    // Opens the panel with a fresh device list.
    void hae_midilaitteet();
    // Switches to the device of list entry `chosen_index`; an index outside the list does nothing.
    void ComboBox1Change(int chosen_index);
    // OK: hides the panel.
    void ok_button_click();
    // MIDI: tones go to the MIDI device again, with the MIDI pitch table.
    void midi_button_click();
    // WAV: handed to WAV mode; the status line shows "WAV MODE" only when that succeeded.
    void wav_button_click();
    // SOUND TEST pressed / released with any mouse button.
    void sound_test_press();
    void sound_test_release();
    // While the panel is open: puts the audio notice on the status line again when it changed since it was
    // last shown (the card became ready, its server went away or came back), so each change is said once.
    // True when the status line changed.
    bool refresh_audio_notice();
    // Puts a line of the program's own on the status line, such as the latency compensation.
    void show_status(std::string text) { panel_.edit3_text = std::move(text); }

    const SoundPanelModel& panel() const { return panel_; }
    const std::vector<std::uint32_t>& midi_device_ids() const { return midi_device_ids_; }
    TrainerVariant variant() const { return output_.variant(); }

private:
    MidiOutput& output_;
    ExerciseParameters& parameters_;
    std::function<std::string()> audio_notice_;
    std::string shown_audio_notice_; // the audio notice as last put on the status line
    WavModeHooks wav_hooks_;
    std::vector<std::uint32_t> midi_device_ids_; // ComboBox1 entry -> device identifier
    SoundPanelModel panel_;
};

} // namespace klangor
