#include "sound/heard_time.h"

namespace klangor {

double HeardTime::output_latency_ms() const {
    const double engine_latency = inputs_.engine_latency_ms ? inputs_.engine_latency_ms() : 0.0;
    if (!inputs_.parameters.midi_mode) {
        return engine_latency; // the WAV voice is placed at its stamps
    }
    const MidiOut* out = inputs_.midi_out ? inputs_.midi_out() : nullptr;
    // A port of the system sounds as messages arrive; with no device nothing is heard at all.
    return out != nullptr && out->takes_time_stamps() ? engine_latency : 0.0;
}

double HeardTime::current_offset_ms() const {
    return output_latency_ms() + (inputs_.compensation_ms ? inputs_.compensation_ms() : 0);
}

double HeardTime::start_pattern() {
    // First the growth, then the reading: the pattern is placed with the latency it is judged by.
    if (inputs_.between_patterns) {
        inputs_.between_patterns();
    }
    offset_ms_ = current_offset_ms();
    return offset_ms_;
}

} // namespace klangor
