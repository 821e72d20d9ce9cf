/*
 * Records when the child hears the tones of one run, all measured in ms after the first due time
 * noted, and derives the response window from them. heard() fixes that reference on its first
 * call, so whichever note_ method the flow calls first anchors every later value. contains() and
 * offsets() read the noted onsets; until the last stop is noted, closes() predicts it from the
 * last tone's due time, its duration and the articulation passed in.
 */
#include "core/response_window.h"

#include "core/playback_scheduler.h"
#include "platform/clock.h"

namespace klangor {

double ResponseWindow::heard(std::uint32_t due, double heard_offset_ms) {
    // The first due time noted becomes the reference; later calls keep it.
    if (!reference_) {
        reference_ = due;
    }
    return since_reference(due) + heard_offset_ms;
}

double ResponseWindow::since_reference(std::uint32_t time) const {
    // With no reference yet the time is measured from itself.
    return ms_between(reference_.value_or(time), time);
}

void ResponseWindow::note_second_onset(std::uint32_t due, double heard_offset_ms) {
    second_onset_ = heard(due, heard_offset_ms);
}

void ResponseWindow::note_penultimate_onset(std::uint32_t due, double heard_offset_ms, double duration_ms) {
    penultimate_onset_ = heard(due, heard_offset_ms);
    penultimate_duration_ = duration_ms;
}

void ResponseWindow::note_last_onset(std::uint32_t due, double heard_offset_ms, double duration_ms) {
    last_onset_ = heard(due, heard_offset_ms);
    last_due_ = due;
    last_heard_offset_ = heard_offset_ms;
    last_duration_ = duration_ms;
}

void ResponseWindow::note_last_stop(std::uint32_t due) {
    // The stop is heard with the offset stored with the last onset, the same delay as its tone's
    // start.
    last_stop_ = heard(due, last_heard_offset_);
}

bool ResponseWindow::in_first_tone(std::uint32_t press) const {
    // False until the second onset has been noted.
    return second_onset_ && since_reference(press) < *second_onset_;
}

double ResponseWindow::opens() const {
    // Example: penultimate tone heard at 1000 with a duration of 500 opens the window at 1000 +
    // 0.7 × 500 = 1350.
    return *penultimate_onset_ + k_opens_at * penultimate_duration_;
}

double ResponseWindow::closes(double articulation) const {
    // A noted stop wins. Otherwise, with the last tone due at 10000, lasting 600, articulation
    // 0.5, the stop falls at the first millisecond with more than 300 passed, 10301, shifted by
    // the stored heard offset.
    if (last_stop_) {
        return *last_stop_;
    }
    // The stop is due but not sent yet: it comes at its due time all the same.
    return since_reference(PlaybackScheduler::strictly_after(last_due_, articulation * last_duration_)) +
           last_heard_offset_;
}

bool ResponseWindow::contains(std::uint32_t press, double articulation) const {
    // Without the penultimate onset there is no opening bound, so no press counts.
    if (!penultimate_onset_) {
        return false;
    }
    const double at = since_reference(press);
    // Both bounds are strict; before the last onset is noted the window has no upper bound.
    return at > opens() && (!last_onset_ || at < closes(articulation));
}

std::optional<WindowOffsets> ResponseWindow::offsets(std::optional<std::uint32_t> press,
                                                     double articulation) const {
    // Both are needed: every offset is taken from the last onset and the opening comes from the
    // penultimate one.
    if (!penultimate_onset_ || !last_onset_) {
        return std::nullopt;
    }
    std::optional<double> press_ms;
    if (press) {
        // Whole ms between the two clock readings first, so the offset is exact.
        press_ms = ms_between(last_due_, *press) - last_heard_offset_;
    }
    // Example: opening at 1350 and last onset at 1500 give opens_ms = -150.
    return WindowOffsets{.opens_ms = opens() - *last_onset_,
                         .closes_ms = closes(articulation) - *last_onset_,
                         .press_ms = press_ms};
}

} // namespace klangor
