#pragma once

#include "core/exercise_parameters.h"
#include "core/trainer_variant.h"
#include "platform/midi_messages.h"
#include "platform/midi_out.h"
#include "sound/sound_panel_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klangor {

// The patches that are asked to be cached, all for channel 1.
constexpr std::array<int, 7> k_cached_patches{0, 12, 56, 71, 80, 86, 107};

// The program's MIDI output device and the logic of its SOUND panel: default device, start-up
// messages, patch cache, program change, device list and device change. GUI thread only.
class MidiOutput {
public:
    // Uses `system` and `parameters`, which must outlive this object.
    MidiOutput(MidiSystem& system, ExerciseParameters& parameters, TrainerVariant variant);

    // Returns a German notice about the audio output (no sound card, no soundfont), empty when all
    // is well; shown on the status line each time the panel opens.
    void set_audio_notice(std::function<std::string()> audio_notice);
    void set_wav_mode_hooks(WavModeHooks hooks);

    // Picks the first device that is not an external MIDI port; writes midi_device_id.
    void HaeOletuslaite();
    // Opens the default device and sends the set-up messages of this trainer.
    void midi_startup();
    // Rebuilds the patch array and asks the device to cache it.
    void lataa_patchit();
    // Program change on channel 1; false, and nothing sent, for a program outside 0..127.
    bool valitse_soitin(int program);
    // Opens the SOUND panel with a fresh device list.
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
    // Puts a line of the program's own on the status line, such as the latency compensation.
    void show_status(std::string text) { panel_.edit3_text = std::move(text); }
    // Closes the device (exit and program switch); later sends are silent.
    void close_device();

    // Sends a short message to the open device; silent when there is none.
    void short_message(std::uint32_t message);

    MidiOut* midi_out() const { return midi_out_.get(); } // null when no device is open
    std::uint32_t midi_device_id() const { return midi_device_id_; }
    const std::string& midi_device_name() const { return midi_device_name_; }
    const std::vector<std::uint32_t>& midi_device_ids() const { return midi_device_ids_; }
    const std::array<std::uint16_t, 128>& patches() const { return patches_; }
    const SoundPanelModel& panel() const { return panel_; }
    TrainerVariant variant() const { return variant_; }

private:
    // The product name of a device that is listed or chosen as default: a synthesizer whose
    // capability query succeeds. Nothing for external ports and failed queries.
    std::optional<std::string> offered_device_name(std::uint32_t device_id);
    void set_full_volume();

    MidiSystem& system_;
    ExerciseParameters& parameters_;
    TrainerVariant variant_;
    std::function<std::string()> audio_notice_;
    WavModeHooks wav_hooks_;

    std::unique_ptr<MidiOut> midi_out_;
    std::uint32_t midi_device_id_ = 0;
    std::string midi_device_name_;
    std::vector<std::uint32_t> midi_device_ids_; // ComboBox1 entry -> device identifier
    std::array<std::uint16_t, 128> patches_{};   // word p: channel mask of patch p (bit 0 = channel 1)
    SoundPanelModel panel_;
};

} // namespace klangor
