/*
 * Turns each MIDI call into an EngineCommand addressed to the synthesizer's mixer source and hands
 * it to the audio engine. Plain and time-stamped messages share one builder. A withdrawal asks the
 * engine to drop a queued midi command with the same message and time. Reset sends an all-channels
 * reset stamped with the current clock time.
 */
#include "sound/midi_out_embedded.h"

#include "platform/clock.h"
#include "sound/audio_engine.h"

namespace klangor {

MidiOutEmbedded::MidiOutEmbedded(AudioEngine& engine, int synth_source, const Clock& clock)
    : engine_(engine), synth_source_(synth_source), clock_(clock) {}

MidiOutEmbedded::~MidiOutEmbedded() {
    // A note left sounding on a closed device could never be stopped again.
    reset();
}

void MidiOutEmbedded::short_message(std::uint32_t message) {
    // An untimed message is stamped with the clock's present time, so it reaches the engine in the
    // same form as a time-stamped one.
    send(message, clock_.time_ms());
}

void MidiOutEmbedded::short_message_at(std::uint32_t message, std::uint32_t time_ms) {
    send(message, time_ms);
}

void MidiOutEmbedded::send(std::uint32_t message, std::uint32_t time_ms) {
    EngineCommand command;
    command.kind = EngineCommand::Kind::midi;
    // The conversion to uint8_t keeps the index intact only while synth_source fits in 0..255.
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
    // Returns whatever the engine's send reports for the withdrawal.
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
