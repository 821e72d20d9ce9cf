#pragma once

#include "trainer1/exercise_flow.h"
#include "widgets/trainer_window.h"

namespace klangor {
class NoteAreaWidget;
} // namespace klangor

namespace klangor::trainer1 {

// What makes klangor1 itself: its settings, layout, catalogue's screen, menus, texts and keys.
const TrainerDescription& trainer1_description();

// The window of klangor1: two exercise areas above the settings panel, on the shared trainer window.
// GUI thread only.
class MainWindow final : public TrainerWindow {
    Q_OBJECT
public:
    MainWindow(int screen_height, WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    ExerciseFlow& flow() { return flow_; }
    NoteAreaWidget& upper_area() const { return *upper_area_; }
    NoteAreaWidget& lower_area() const { return *lower_area_; }

protected:
    ExerciseFlowBase& exercise_flow() override { return flow_; }
    void exercise_key_down(int key, const QKeyEvent& event) override;
    void refresh_own_controls() override;

private:
    ExerciseFlow flow_;
    NoteAreaWidget* upper_area_ = nullptr; // GroupBox4
    NoteAreaWidget* lower_area_ = nullptr; // GroupBox5
};

} // namespace klangor::trainer1
