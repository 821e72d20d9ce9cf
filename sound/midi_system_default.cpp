/*
 * Combines the embedded synthesizer with an optional system of external ports into one device
 * list. Identifier 0 is the embedded synthesizer, identifiers 1..n are ports at identifier minus
 * one, and k_midi_mapper_id stands for whichever device default_synthesizer picks. capabilities,
 * open and set_volume each test the mapper first, then identifier 0, then the range against
 * device_count, before shifting down by one into ports_. Without ports_ the list holds only the
 * embedded synthesizer.
 */
#include "sound/midi_system_default.h"

#include "platform/clock.h"
#include "sound/audio_engine.h"
#include "sound/midi_out_embedded.h"

namespace klangor {

namespace {

constexpr std::uint32_t k_embedded_id = 0;

} // namespace

MidiSystemDefault::MidiSystemDefault(AudioEngine& engine, int synth_source, const Clock& clock,
                                     std::unique_ptr<MidiSystem> ports)
    : engine_(engine), synth_source_(synth_source), clock_(clock), ports_(std::move(ports)) {}

std::uint32_t MidiSystemDefault::device_count() {
    // One more than the ports, so identifier 0 exists even with no ports_.
    return 1 + (ports_ ? ports_->device_count() : 0);
}

std::optional<MidiOutCaps> MidiSystemDefault::capabilities(std::uint32_t device_id) {
    if (device_id == k_midi_mapper_id) {
        return MidiOutCaps{k_mapper_name, MidiTechnology::synthesizer};
    }
    if (device_id == k_embedded_id) {
        return MidiOutCaps{k_synth_name, MidiTechnology::synthesizer};
    }
    if (!ports_ || device_id >= device_count()) {
        return std::nullopt;
    }
    auto caps = ports_->capabilities(device_id - 1);
    // Port names are cut to k_midi_product_name_length characters.
    if (caps && caps->product_name.size() > k_midi_product_name_length) {
        caps->product_name.resize(k_midi_product_name_length);
    }
    return caps;
}

std::unique_ptr<MidiOut> MidiSystemDefault::open(std::uint32_t device_id) {
    if (device_id == k_midi_mapper_id) {
        // Identifier 0 always reports a synthesizer, so the mapper resolves to 0 here and opens
        // the embedded synthesizer.
        device_id = default_synthesizer();
    }
    if (device_id == k_embedded_id) {
        return std::make_unique<MidiOutEmbedded>(engine_, synth_source_, clock_);
    }
    if (!ports_ || device_id >= device_count()) {
        return nullptr;
    }
    return ports_->open(device_id - 1);
}

bool MidiSystemDefault::set_volume(std::uint32_t device_id, std::uint32_t volume) {
    if (device_id == k_midi_mapper_id) {
        device_id = default_synthesizer();
    }
    if (device_id == k_embedded_id) {
        const double left = volume & 0xFFFFU;
        const double right = volume >> 16;
        EngineCommand command;
        command.kind = EngineCommand::Kind::gain;
        command.source = static_cast<std::uint8_t>(synth_source_);
        command.time_ms = clock_.time_ms();
        // Each 16-bit half is a channel volume, and the gain is their mean over 0xFFFF: 0xFFFFFFFF
        // gives 1.0, while 0x00007FFF (left 32767, right 0) gives 32767 / 131070, about 0.25.
        command.value = static_cast<float>((left + right) / (2.0 * 0xFFFF));
        return engine_.send(command);
    }
    if (!ports_ || device_id >= device_count()) {
        return false;
    }
    return ports_->set_volume(device_id - 1, volume);
}

std::uint32_t MidiSystemDefault::default_synthesizer() {
    const std::uint32_t count = device_count();
    for (std::uint32_t id = 0; id < count; ++id) {
        const auto caps = capabilities(id);
        if (caps && caps->technology != MidiTechnology::midi_port) {
            return id;
        }
    }
    return k_embedded_id;
}

} // namespace klangor
