#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/random_source.h"
#include "core/score.h"
#include "core/smiley_board.h"

#include <functional>

namespace klangor {
struct Attempt;
}

namespace klangor::trainer1 {

// Which area an answer names.
enum class Area { upper = 0, lower = 1 };

// Keys the exercise listens to.
namespace keys {
constexpr int enter = 13;
constexpr int right = 39;
constexpr int up = 38;
constexpr int down = 40;
} // namespace keys

// Trainer 1's exercise: show a pair of patterns, play one, take the answer, light the screen or
// blink and replay. Flags decide which input is accepted. GUI thread only.
class ExerciseFlow {
public:
    struct Parts {
        const Clock& clock;
        EventPump& pump;
        ExerciseScreen& screen;
        const ExerciseParameters& parameters;
        const LayoutGrid& grid;
        PlaybackScheduler& scheduler;
        Score& score;
        SmileyBoard& board;
        RandomSource& random;
    };

    // `view_changed` asks the window to repaint what the model shows.
    ExerciseFlow(Parts parts, std::function<void()> view_changed);

    // Told each scored answer as it is scored, with the settings it was played with and the ms from the
    // melody's end to the answer. It must return at once: the feedback and the replay follow it.
    void set_attempt_scored(std::function<void(const Attempt&)> attempt_scored) {
        attempt_scored_ = std::move(attempt_scored);
    }

    // Draws the pair of a new exercise with the adult's plan; left empty, the pair is drawn uniformly.
    void set_task_draw(std::function<int(RandomSource&)> task_draw) { task_draw_ = std::move(task_draw); }

    static constexpr std::uint32_t k_lead_in_ms = 2000;

    // New exercise: the green arrow, Enter or arrow Right.
    void BitBtn1Click();
    // Answer upper: a click on the upper area or arrow Up.
    void GroupBox4Click() { answer(Area::upper); }
    // Answer lower: a click on the lower area or arrow Down.
    void GroupBox5Click() { answer(Area::lower); }
    // The window's key handler.
    void FormKeyDown(int key);

    // Writes and draws the articulation preview: task 0 above, task 1 below.
    void show_preview();

    // The program is ending: a running exercise stops where it is, with no scoring, blink or replay
    // after it; a wait before a playback returns within k_ending_check_ms; later input is ignored.
    // The caller ends a running playback itself.
    void abandon() { abandoned_ = true; }
    bool abandoned() const { return abandoned_; }

    // The longest stretch a wait before a playback runs without looking whether the program ends, ms.
    static constexpr std::uint32_t k_ending_check_ms = 50;

    bool flash_pending = false;
    int task_pair = 0;
    int upper_task = 0;
    int lower_task = 1;
    int played_pattern = 0; // 0: the upper pattern is played, 1: the lower one
    int current_task = 0;
    bool bitbtn1_enabled = true;

private:
    void answer(Area area);
    void arvo_tehtavapari();
    void write_and_draw(int task);
    void reagoi_oikeaan(std::uint32_t answered_at);
    void reagoi_vaaraan(std::uint32_t answered_at);
    void tell_scored(bool correct, std::uint32_t answered_at) const;
    void vilkuta();
    void set_pattern_visible(bool visible);
    int played_first_slot() const;
    void wait_ms(std::uint32_t ms);
    void changed() const;

    Parts parts_;
    PlaybackState& state_;
    std::function<void()> view_changed_;
    std::function<void(const Attempt&)> attempt_scored_;
    std::function<int(RandomSource&)> task_draw_;
    bool abandoned_ = false;
};

} // namespace klangor::trainer1
