/*
 * Drives the trainer's one MIDI output through a MidiSystem: it picks a default device, opens it
 * and sends the start-up program changes and volume messages, keeps the patch-cache array, and
 * lists or switches devices. The open device is held in midi_out_. Every send goes through
 * short_message, which drops messages while nothing is open, so the start-up sequence runs to its
 * end even when open fails. midi_device_id_ stays 0 when no device qualifies, and volume is set by
 * that identifier rather than through the handle.
 */
#include "sound/midi_output.h"

#include <utility>

namespace klangor {

MidiOutput::MidiOutput(MidiSystem& system, TrainerVariant variant) : system_(system), variant_(variant) {}

std::optional<std::string> MidiOutput::offered_device_name(std::uint32_t device_id) {
    const std::optional<MidiOutCaps> caps = system_.capabilities(device_id);
    // External MIDI ports are never offered or chosen as default, and a failed query is treated
    // the same way.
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
    // The name comes from the capability query even when open failed, so the chosen device is
    // still named.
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
    // Only the trainer2 variant also sets channel 2 to full volume; channel 1 gets it in every
    // variant, after it.
    if (variant_ == TrainerVariant::trainer2) {
        short_message(midi::k_full_volume_channel2);
    }
    short_message(midi::k_full_volume_channel1);
}

void MidiOutput::lataa_patchit() {
    patches_.fill(0);
    for (const int patch : k_cached_patches) {
        // Sets bit 0 (channel 1) for each listed patch: patch 56, for instance, leaves
        // patches_[56] == 1 and every unlisted word 0.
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
    // The program goes into the second byte: program 12 adds 12 * 256 = 3072 to the channel-1
    // program change.
    short_message(midi::k_program_change_channel1 + static_cast<std::uint32_t>(program) * 256);
    return true;
}

std::vector<MidiOutput::OfferedDevice> MidiOutput::offered_devices() {
    std::vector<OfferedDevice> devices;
    const std::uint32_t device_count = system_.device_count();
    for (std::uint32_t device_id = 0; device_id < device_count; ++device_id) {
        if (std::optional<std::string> name = offered_device_name(device_id)) {
            devices.push_back({device_id, std::move(*name)});
        }
    }
    // The mapper is offered whatever it reports itself to be, and always last.
    if (const std::optional<MidiOutCaps> mapper = system_.capabilities(k_midi_mapper_id)) {
        devices.push_back({k_midi_mapper_id, clip_product_name(mapper->product_name)});
    }
    return devices;
}

bool MidiOutput::change_device(std::uint32_t device_id, std::string device_name) {
    midi_out_.reset(); // closed without a reset first
    midi_device_id_ = device_id;
    midi_device_name_ = std::move(device_name);
    midi_out_ = system_.open(midi_device_id_);
    if (midi_out_) {
        midi_out_->reset();
    }
    set_full_volume();
    return midi_out_ != nullptr;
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
