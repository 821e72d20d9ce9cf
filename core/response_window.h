#pragma once

#include <cstdint>
#include <optional>

namespace klangor {

// A run's response window and press as offsets, in ms from the heard onset of the pattern's last tone;
// negative means before it.
struct WindowOffsets {
    double opens_ms = 0.0;          // presses after this may count
    double closes_ms = 0.0;         // the last tone's heard stop: presses from here on are late
    std::optional<double> press_ms; // the press, when there was one
};

// Trainer 2's response window of one run, as the child hears the tones: it opens a share of the
// penultimate tone's duration after that tone is heard and closes when the last tone's stop is heard.
// The flow notes each tone as it is due; a tone is heard `heard_offset_ms` after its due time. Times
// are clock ms and may wrap in the middle of a run. A value: one per run.
class ResponseWindow {
public:
    // Share of the penultimate tone's duration after which the window opens.
    static constexpr double k_opens_at = 0.7;

    // The pattern's second tone is due at `due`: until it is heard the child hears the first.
    void note_second_onset(std::uint32_t due, double heard_offset_ms);
    // The penultimate tone is due at `due` and lasts `duration_ms` with its pause.
    void note_penultimate_onset(std::uint32_t due, double heard_offset_ms, double duration_ms);
    // The last tone is due at `due` and lasts `duration_ms` with its pause.
    void note_last_onset(std::uint32_t due, double heard_offset_ms, double duration_ms);
    // The last tone's stop was due at `due`: the window closes when that is heard.
    void note_last_stop(std::uint32_t due);

    // The stop noted was taken back before it acted (the tone/pause bar moved it): the window is open
    // again until the stop at its new time is noted.
    void take_back_last_stop() { last_stop_.reset(); }

    // True once the last tone's stop has been noted.
    bool closed() const { return last_stop_.has_value(); }
    // True when a press at `press` (clock ms) came while the child still heard the first tone.
    bool in_first_tone(std::uint32_t press) const;
    // True when a press at `press` (clock ms) lies strictly between the bounds. Before the last tone's
    // stop is noted, the stop is expected after `articulation` of the last tone's duration.
    bool contains(std::uint32_t press, double articulation) const;
    // The bounds and the press from the last tone's heard onset; empty until both the penultimate and
    // the last tone have been noted.
    std::optional<WindowOffsets> offsets(std::optional<std::uint32_t> press, double articulation) const;

private:
    // A heard moment, in ms after the first due time noted, so a clock wrap in a run changes nothing.
    double heard(std::uint32_t due, double heard_offset_ms);
    double since_reference(std::uint32_t time) const;
    double opens() const;
    double closes(double articulation) const;

    std::optional<std::uint32_t> reference_;
    std::optional<double> second_onset_;
    std::optional<double> penultimate_onset_;
    double penultimate_duration_ = 0.0;
    std::optional<double> last_onset_;
    std::uint32_t last_due_ = 0;
    double last_heard_offset_ = 0.0;
    double last_duration_ = 0.0;
    std::optional<double> last_stop_;
};

} // namespace klangor
