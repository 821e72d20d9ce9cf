#include "sound/midi_output.h"

#include <utility>

namespace klangor {

MidiOutput::MidiOutput(MidiSystem& system, ExerciseParameters& parameters, TrainerVariant variant)
    : system_(system), parameters_(parameters), variant_(variant) {}

void MidiOutput::set_audio_notice(std::function<std::string()> audio_notice) {
    audio_notice_ = std::move(audio_notice);
}

void MidiOutput::set_wav_mode_hooks(WavModeHooks hooks) {
    wav_hooks_ = std::move(hooks);
}

std::optional<std::string> MidiOutput::offered_device_name(std::uint32_t device_id) {
    const std::optional<MidiOutCaps> caps = system_.capabilities(device_id);
    if (!caps || caps->technology == MidiTechnology::midi_port) {
        return std::nullopt;
    }
    return clip_product_name(caps->product_name);
}

void MidiOutput::HaeOletuslaite() {
    const std::uint32_t device_count = system_.device_count();
    for (std::uint32_t device_id = 0; device_id < device_count; ++device_id) {
        if (offered_device_name(device_id)) {
            midi_device_id_ = device_id;
            return;
        }
    }
}

void MidiOutput::midi_startup() {
    HaeOletuslaite();
    midi_out_ = system_.open(midi_device_id_);
    if (const std::optional<MidiOutCaps> caps = system_.capabilities(midi_device_id_)) {
        midi_device_name_ = clip_product_name(caps->product_name);
    }
    if (midi_out_) {
        midi_out_->reset();
    }
    short_message(midi::k_program_change_channel1);
    short_message(midi::k_program_change_channel2);
    lataa_patchit();
    set_full_volume();
    if (variant_ == TrainerVariant::trainer2) {
        short_message(midi::k_full_volume_channel2);
    }
    short_message(midi::k_full_volume_channel1);
}

void MidiOutput::lataa_patchit() {
    patches_.fill(0);
    for (const int patch : k_cached_patches) {
        patches_[static_cast<std::size_t>(patch)] = 1;
    }
    if (midi_out_) {
        midi_out_->cache_patches(0, patches_, k_midi_cache_bestfit); // most devices refuse; that is fine
    }
}

bool MidiOutput::valitse_soitin(int program) {
    // A program above 127 would put a status byte where the data byte belongs.
    if (program < 0 || program > 127) {
        return false;
    }
    short_message(midi::k_program_change_channel1 + static_cast<std::uint32_t>(program) * 256);
    return true;
}

void MidiOutput::hae_midilaitteet() {
    panel_.visible = true;
    panel_.edit3_text.clear();
    if (audio_notice_) {
        panel_.edit3_text = audio_notice_();
    }
    const std::uint32_t device_count = system_.device_count();
    panel_.combo_items.clear();
    panel_.combo_text = midi_device_name_;
    midi_device_ids_.clear();
    for (std::uint32_t device_id = 0; device_id < device_count; ++device_id) {
        if (std::optional<std::string> name = offered_device_name(device_id)) {
            panel_.combo_items.push_back(std::move(*name));
            midi_device_ids_.push_back(device_id);
        }
    }
    // The mapper is offered whatever it reports itself to be, and always last.
    if (const std::optional<MidiOutCaps> mapper = system_.capabilities(k_midi_mapper_id)) {
        panel_.combo_items.push_back(clip_product_name(mapper->product_name));
        midi_device_ids_.push_back(k_midi_mapper_id);
    }
}

void MidiOutput::ComboBox1Change(int chosen_index) {
    if (chosen_index < 0 || static_cast<std::size_t>(chosen_index) >= midi_device_ids_.size()) {
        return;
    }
    const auto entry = static_cast<std::size_t>(chosen_index);
    midi_out_.reset(); // closed without a reset first
    midi_device_id_ = midi_device_ids_[entry];
    midi_device_name_ = panel_.combo_items[entry];
    panel_.combo_text = midi_device_name_;
    midi_out_ = system_.open(midi_device_id_);
    panel_.edit3_text = midi_out_ ? k_selection_succeeded : k_selection_failed;
    if (midi_out_) {
        midi_out_->reset();
    }
    set_full_volume();
}

void MidiOutput::ok_button_click() {
    panel_.visible = false;
}

void MidiOutput::midi_button_click() {
    // The scheduler stops tones only on the MIDI device once MIDI mode is on, so a WAV tone would loop on.
    if (wav_hooks_.midi_button) {
        wav_hooks_.midi_button();
    }
    parameters_.midi_mode = true;
    parameters_.MaaritaKorkeudet();
    panel_.edit3_text = k_midi_mode_text;
}

void MidiOutput::wav_button_click() {
    if (wav_hooks_.wav_button && wav_hooks_.wav_button()) {
        panel_.edit3_text = k_wav_mode_text;
    }
}

void MidiOutput::sound_test_press() {
    if (parameters_.midi_mode) {
        short_message(midi::k_test_tone_on);
    } else if (wav_hooks_.test_tone_start) {
        wav_hooks_.test_tone_start();
    }
}

void MidiOutput::sound_test_release() {
    if (parameters_.midi_mode) {
        short_message(midi::k_all_notes_off);
    } else if (wav_hooks_.test_tone_stop) {
        wav_hooks_.test_tone_stop();
    }
}

void MidiOutput::close_device() {
    midi_out_.reset();
}

void MidiOutput::short_message(std::uint32_t message) {
    if (midi_out_) {
        midi_out_->short_message(message);
    }
}

// By identifier, not handle: sent even when the open failed.
void MidiOutput::set_full_volume() {
    system_.set_volume(midi_device_id_, k_midi_full_volume);
}

} // namespace klangor
