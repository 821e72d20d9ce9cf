#pragma once

#include <cstdint>
#include <type_traits>

namespace klangor {

// One instruction from the GUI thread to a sound source of the audio engine, stamped with the clock
// time (ms) at which the program sent it. Plain data, any thread: copied through the lock-free queue.
struct EngineCommand {
    enum class Kind : std::uint8_t {
        midi,               // `message`: a MIDI short message, status + data1 * 256 + data2 * 65536
        all_channels_reset, // all notes off and controllers reset on every channel
        gain,               // `value`: output gain of the source, 0..1 of its full level
    };

    Kind kind = Kind::midi;
    std::uint8_t source = 0;   // index returned by AudioEngine::add_source
    std::uint32_t time_ms = 0; // clock time at which the command is due (usually when it was sent)
    std::uint32_t message = 0; // for Kind::midi
    float value = 0.0F;        // for Kind::gain
};

static_assert(std::is_trivially_copyable_v<EngineCommand>);

// True for a command that starts a tone (a MIDI note-on): one that is better dropped than played late.
bool engine_command_starts_sound(const EngineCommand& command);

} // namespace klangor
