#pragma once

#include "core/exercise_flow_base.h"

#include <functional>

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
class ExerciseFlow final : public ExerciseFlowBase {
public:
    // `view_changed` asks the window to repaint what the model shows.
    ExerciseFlow(Parts parts, std::function<void()> view_changed);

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
    void show_preview() override;

    void arrow_clicked() override { BitBtn1Click(); }
    bool arrow_enabled() const override { return bitbtn1_enabled; }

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
};

} // namespace klangor::trainer1
