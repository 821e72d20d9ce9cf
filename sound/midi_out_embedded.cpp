#include "sound/midi_out_embedded.h"

#include "platform/clock.h"
#include "platform/midi_messages.h"
#include "sound/audio_engine.h"
#include "sound/synth_fluidsynth.h"

namespace klangor {

MidiOutEmbedded::MidiOutEmbedded(AudioEngine& engine, int synth_source, const Clock& clock,
                                 const SynthFluidsynth* synth)
    : engine_(engine), synth_source_(synth_source), clock_(clock), synth_(synth) {
    awaited_program_.fill(-1);
}

MidiOutEmbedded::~MidiOutEmbedded() {
    // A note left sounding on a closed device could never be stopped again.
    reset();
}

// Stamped once any wait for the instrument is over: a tone meant for now sounds now, not as late as the
// instrument took to be read (past 100 ms it would be dropped as out of step).
void MidiOutEmbedded::short_message(std::uint32_t message) {
    await_instrument(message);
    send(message, clock_.time_ms());
}

void MidiOutEmbedded::await_instrument(std::uint32_t message) {
    const midi::Decoded m = midi::decode(message);
    int& awaited = awaited_program_[static_cast<std::size_t>(m.channel)];
    if (m.kind == midi::MessageKind::program_change) {
        awaited = m.data1;
    } else if (m.kind == midi::MessageKind::note_on && awaited >= 0) {
        // Only ever waits when the melody starts sooner after the choice than the instrument is read.
        if (synth_ != nullptr) {
            synth_->wait_until_holding(awaited, k_instrument_wait);
        }
        awaited = -1;
    }
}

void MidiOutEmbedded::short_message_at(std::uint32_t message, std::uint32_t time_ms) {
    await_instrument(message);
    send(message, time_ms);
}

void MidiOutEmbedded::send(std::uint32_t message, std::uint32_t time_ms) {
    EngineCommand command;
    command.kind = EngineCommand::Kind::midi;
    command.source = static_cast<std::uint8_t>(synth_source_);
    command.time_ms = time_ms;
    command.message = message;
    engine_.send(command);
}

bool MidiOutEmbedded::withdraw_at(std::uint32_t message, std::uint32_t time_ms) {
    EngineCommand command;
    command.kind = EngineCommand::Kind::withdraw;
    command.withdrawn = EngineCommand::Kind::midi;
    command.source = static_cast<std::uint8_t>(synth_source_);
    command.time_ms = time_ms;
    command.message = message;
    return engine_.send(command);
}

void MidiOutEmbedded::reset() {
    EngineCommand command;
    command.kind = EngineCommand::Kind::all_channels_reset;
    command.source = static_cast<std::uint8_t>(synth_source_);
    command.time_ms = clock_.time_ms();
    engine_.send(command);
}

bool MidiOutEmbedded::cache_patches(int /*bank*/, const std::array<std::uint16_t, 128>& /*patches*/,
                                    int /*flags*/) {
    return true;
}

} // namespace klangor
