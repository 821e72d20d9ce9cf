#pragma once

#include <cstdint>
#include <type_traits>

namespace klangor {

// One instruction from the GUI thread to a sound source of the audio engine, stamped with the clock
// time (ms) at which it is due. Plain data, any thread: copied through the lock-free queue.
struct EngineCommand {
    enum class Kind : std::uint8_t {
        midi,               // `message`: a MIDI short message, status + data1 * 256 + data2 * 65536
        all_channels_reset, // all notes off and controllers reset on every channel
        gain,               // `value`: output gain of the source, 0..1 of its full level
        voice_start,        // WAV voice: rewind, rate `rate_hz` (0 keeps the rate), volume `volume_cb`
        voice_volume,       // WAV voice: volume `volume_cb`, ramped over a millisecond or two
        voice_fade,         // WAV voice: fade from the current volume to silence within 100 ms
        voice_load,         // WAV voice: take the buffer of generation `message` (0: no buffer)
        withdraw,           // take back the command of kind `withdrawn` stamped `time_ms` (a MIDI one
                            // carrying `message`) of the same source, unless it has been applied already
    };

    Kind kind = Kind::midi;
    std::uint8_t source = 0;     // index returned by AudioEngine::add_source
    std::uint32_t time_ms = 0;   // clock time at which the command is due (usually when it was sent)
    std::uint32_t message = 0;   // for Kind::midi
    float value = 0.0F;          // for Kind::gain
    std::int32_t rate_hz = 0;    // for Kind::voice_start: playback rate in Hz
    std::int32_t volume_cb = 0;  // for Kind::voice_start and voice_volume: hundredths of a decibel, 0 = full
    Kind withdrawn = Kind::midi; // for Kind::withdraw
};

static_assert(std::is_trivially_copyable_v<EngineCommand>);

// True for a command that starts a tone (a MIDI note-on, the WAV voice's tone start): one that is better
// dropped than played late.
bool engine_command_starts_sound(const EngineCommand& command);

} // namespace klangor
