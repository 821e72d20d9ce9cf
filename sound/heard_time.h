#pragma once

#include "core/exercise_parameters.h"
#include "platform/midi_out.h"

#include <cstdint>
#include <functional>

namespace klangor {

// When the child hears what is sent: the offset (ms) from a tone's due time to the moment it is heard
// on the output in use. A device that places tones at their time stamps (the embedded synthesizer, the
// WAV voice) plays them the engine's output latency after the stamp; a port of the system sounds them
// as they arrive, so 0. Either way the compensation the adult measured for that output is added, for
// what the program cannot know of (headphones, a port's own delay). A pattern keeps the offset it
// started with, so its lights, its end and the judgement of its presses agree with each other even
// when the output's latency changes meanwhile. GUI thread only.
class HeardTime {
public:
    struct Inputs {
        const ExerciseParameters& parameters;          // midi_mode: the MIDI device or the WAV voice sounds
        std::function<const MidiOut*()> midi_out;      // the MIDI device in use; null: none is open
        std::function<double()> engine_latency_ms;     // the engine's output latency now; empty: 0
        std::function<std::int32_t()> compensation_ms; // stored for the output in use; empty: 0
        // Lets the output grow its buffer if it ran dry, before a pattern takes its offset; empty: none.
        std::function<void()> between_patterns{};
    };

    explicit HeardTime(Inputs inputs) : inputs_(std::move(inputs)) {}

    // ms from a due time to the moment the output in use plays it, without the compensation: the
    // latency test measures the compensation against this.
    double output_latency_ms() const;
    // The offset a pattern starting now is heard with: output_latency_ms() plus the compensation, ms.
    double current_offset_ms() const;
    // At the start of a pattern: takes the current offset and keeps it for the whole pattern. The
    // engine's latency is asked here, so an output that grows its buffer does so between patterns.
    double start_pattern();
    // The offset the last started pattern is heard with, ms.
    double offset_ms() const { return offset_ms_; }

private:
    Inputs inputs_;
    double offset_ms_ = 0.0;
};

} // namespace klangor
