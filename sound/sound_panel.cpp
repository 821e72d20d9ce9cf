/*
 * Keeps the SOUND panel's model in step with the MIDI output and the exercise parameters. Opening
 * the panel fills the device list and, in parallel, the device ids, and it puts the current audio
 * notice on the status line. Later clicks act on the output or on the WAV hooks and write the
 * outcome to the status line. refresh_audio_notice acts only while the panel is visible, and it
 * compares the notice with the one last shown.
 */
#include "sound/sound_panel.h"

#include "platform/midi_messages.h"

#include <utility>

namespace klangor {

SoundPanel::SoundPanel(MidiOutput& output, ExerciseParameters& parameters)
    : output_(output), parameters_(parameters) {}

void SoundPanel::set_audio_notice(std::function<std::string()> audio_notice) {
    audio_notice_ = std::move(audio_notice);
}

void SoundPanel::set_wav_mode_hooks(WavModeHooks hooks) {
    wav_hooks_ = std::move(hooks);
}

// The status line is cleared first, so an unset hook leaves it blank. combo_items and
// midi_device_ids_ are rebuilt together, so entry i always maps to the id at position i.
void SoundPanel::hae_midilaitteet() {
    panel_.visible = true;
    panel_.edit3_text.clear();
    if (audio_notice_) {
        shown_audio_notice_ = audio_notice_();
        panel_.edit3_text = shown_audio_notice_;
    }
    panel_.combo_items.clear();
    panel_.combo_text = output_.midi_device_name();
    midi_device_ids_.clear();
    for (MidiOutput::OfferedDevice& device : output_.offered_devices()) {
        panel_.combo_items.push_back(std::move(device.name));
        midi_device_ids_.push_back(device.id);
    }
}

bool SoundPanel::refresh_audio_notice() {
    if (!panel_.visible || !audio_notice_) {
        return false;
    }
    std::string notice = audio_notice_();
    // An unchanged notice returns false, so the caller knows no repaint is needed.
    if (notice == shown_audio_notice_) {
        return false;
    }
    shown_audio_notice_ = notice;
    panel_.edit3_text = std::move(notice);
    return true;
}

void SoundPanel::ComboBox1Change(int chosen_index) {
    // The index is checked against the id list, which was filled in step with combo_items, so both
    // lookups below stay in range.
    if (chosen_index < 0 || static_cast<std::size_t>(chosen_index) >= midi_device_ids_.size()) {
        return;
    }
    const auto entry = static_cast<std::size_t>(chosen_index);
    const bool opened = output_.change_device(midi_device_ids_[entry], panel_.combo_items[entry]);
    // combo_text is read back from the output rather than taken from the entry, so a failed change
    // still shows the device in use.
    panel_.combo_text = output_.midi_device_name();
    panel_.edit3_text = opened ? k_selection_succeeded : k_selection_failed;
}

void SoundPanel::ok_button_click() {
    panel_.visible = false;
}

void SoundPanel::midi_button_click() {
    // The scheduler stops tones only on the MIDI device once MIDI mode is on, so a WAV tone would loop on.
    if (wav_hooks_.midi_button) {
        wav_hooks_.midi_button();
    }
    // midi_mode is set before MaaritaKorkeudet runs, and the status line is written last.
    parameters_.midi_mode = true;
    parameters_.MaaritaKorkeudet();
    panel_.edit3_text = k_midi_mode_text;
}

void SoundPanel::wav_button_click() {
    // With no hook, or when the hook reports failure, the status line keeps its previous text.
    if (wav_hooks_.wav_button && wav_hooks_.wav_button()) {
        panel_.edit3_text = k_wav_mode_text;
    }
}

void SoundPanel::sound_test_press() {
    // midi_mode is read at press time and read again at release time, so both paths follow the
    // mode current when each one runs.
    if (parameters_.midi_mode) {
        output_.short_message(midi::k_test_tone_on);
    } else if (wav_hooks_.test_tone_start) {
        wav_hooks_.test_tone_start();
    }
}

void SoundPanel::sound_test_release() {
    if (parameters_.midi_mode) {
        output_.short_message(midi::k_all_notes_off);
    } else if (wav_hooks_.test_tone_stop) {
        wav_hooks_.test_tone_stop();
    }
}

} // namespace klangor
