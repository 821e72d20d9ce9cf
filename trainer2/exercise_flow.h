#pragma once

#include "core/exercise_flow_base.h"
#include "core/response_window.h"

#include <functional>
#include <optional>
#include <vector>

namespace klangor::trainer2 {

// Keys the exercise listens to.
namespace keys {
constexpr int enter = 13;
constexpr int space = 32;
constexpr int right = 39;
} // namespace keys

// One judged press of the space bar. Offsets are ms relative to the heard onset of the pattern's last
// tone (its due time plus the output's latency); negative means before it.
struct JudgedPress {
    std::uint32_t press_time = 0; // program clock, ms: when the key went down
    bool on_time = false;         // inside the response window
    bool first_attempt = true;    // false: a repeat, which is never scored
    double offset_ms = 0.0;       // the press
    double window_open_ms = 0.0;  // the response window's opening: later presses may count
    double window_close_ms = 0.0; // its closing, the last tone's heard stop: presses from here on are late
};

// Trainer 2's exercise: show one pattern, wait, play it, and judge one press of the space bar against
// the heard onset of the last tone. A miss brings the same pattern again, lit tone by tone and unscored.
// A press is judged by when it happened (the key event's own time), whenever the loop gets to it.
// GUI thread only.
class ExerciseFlow final : public ExerciseFlowBase {
public:
    // Tones are heard the scheduler's heard offset after their due times. `view_changed` asks the window
    // to repaint.
    ExerciseFlow(Parts parts, std::function<void()> view_changed);

    static constexpr std::uint32_t k_lead_in_ms = 3000;
    static constexpr double k_end_after_last_onset_ms = 2000.0;
    static constexpr int k_task_count = 56;

    // Starts the next exercise, or the repeat after a miss. Returns when it has been scored.
    void BitBtn1Click();
    // The green arrow: the same as the keys that start.
    void BitBtn2Click();
    // Keys between runs: Enter, arrow Right and space start an exercise.
    void FormKeyDown(int key);
    // The space bar during a run, pressed at `press_time` (program clock, ms).
    void Button3KeyDown(int key, std::uint32_t press_time);
    // A key press as the window gets it: routed to the response button during a run, to the window
    // otherwise. An auto-repeated press (a held key) does nothing, so a space bar still held when a run
    // ends starts no new one.
    void key_down(int key, std::uint32_t press_time, bool auto_repeat);

    // The tone/pause bar's preview: task 0 from slot 1; a pending repeat then plays it.
    void show_preview() override;

    void arrow_clicked() override { BitBtn2Click(); }
    bool arrow_enabled() const override { return bitbtn2_enabled; }

    // True from a start request until its run has been scored.
    bool running() const { return running_; }

    // Every press judged so far, with its offsets from the heard last onset.
    const std::vector<JudgedPress>& judged_presses() const { return judged_presses_; }

    bool response_window = false;
    bool space_pressed = false;
    bool hit = false;
    int current_task = 0;
    bool bitbtn2_enabled = true;
    bool button3_enabled = false;
    bool panel8_ready = true; // lime: a new exercise may start; button face while one runs

private:
    void arvo_tehtava();
    void soita_tehtava();
    std::uint32_t next_due(std::uint32_t plain_due) const;
    void note_onset();
    void stop_tone_if_due();
    void end_step();
    void score_run();
    void tell_scored(const std::optional<WindowOffsets>& offsets) const;
    bool is_penultimate(int slot) const;
    bool is_last(int slot) const;

    ResponseWindow window_;                // this run's, as the child hears it
    std::optional<std::uint32_t> run_end_; // clock time of this run's end step, once its end was heard
    std::optional<JudgedPress> press_;     // this run's judged press
    std::vector<JudgedPress> judged_presses_;
    std::optional<std::uint32_t> last_run_end_;
    bool running_ = false;
};

} // namespace klangor::trainer2
