#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/random_source.h"
#include "core/score.h"
#include "core/smiley_board.h"

#include <cstdint>
#include <functional>

namespace klangor {

struct Attempt;

// What both programs' exercise flows do alike: the parts they run on, the repaint request, the hook
// that hears of each scored attempt, the program's end and the wait before a melody. GUI thread only.
class ExerciseFlowBase {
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

    virtual ~ExerciseFlowBase() = default;
    ExerciseFlowBase(const ExerciseFlowBase&) = delete;
    ExerciseFlowBase& operator=(const ExerciseFlowBase&) = delete;

    // Told each scored attempt as it is scored, with the settings it was played with. It must return at
    // once: the feedback and what follows come after it.
    void set_attempt_scored(std::function<void(const Attempt&)> attempt_scored) {
        attempt_scored_ = std::move(attempt_scored);
    }

    // Draws what a new exercise plays (trainer 1 a pair, trainer 2 a task) with the adult's plan; left
    // empty, it is drawn uniformly.
    void set_task_draw(std::function<int(RandomSource&)> task_draw) { task_draw_ = std::move(task_draw); }

    // Writes and draws the articulation bar's preview.
    virtual void show_preview() = 0;

    // The green arrow.
    virtual void arrow_clicked() = 0;
    // Whether the green arrow takes a click now.
    virtual bool arrow_enabled() const = 0;

    // The program is ending: a running exercise stops where it is, unscored; a wait before a melody
    // returns within k_ending_check_ms; later input is ignored. The caller ends a running playback itself.
    void abandon() { abandoned_ = true; }
    bool abandoned() const { return abandoned_; }

    // The longest stretch a wait before a melody runs without looking whether the program ends, ms.
    static constexpr std::uint32_t k_ending_check_ms = 50;

protected:
    // `view_changed` asks the window to repaint what the model shows.
    ExerciseFlowBase(Parts parts, std::function<void()> view_changed);

    // Waits `ms` on the tick counter without handling input, in slices, so a close request handled
    // meanwhile ends the program soon rather than after the whole lead-in.
    void wait_ms(std::uint32_t ms);
    void changed() const;
    // The pair or task of a new exercise: the plan's draw, or one uniform draw over 0..count - 1.
    int draw_unit(int count) {
        return task_draw_ ? task_draw_(parts_.random) : parts_.random.uniform(0, count - 1);
    }

    Parts parts_;
    PlaybackState& state_;
    std::function<void(const Attempt&)> attempt_scored_;
    std::function<int(RandomSource&)> task_draw_;
    bool abandoned_ = false;

private:
    std::function<void()> view_changed_;
};

} // namespace klangor
