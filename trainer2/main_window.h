#pragma once

#include "trainer2/exercise_flow.h"
#include "widgets/trainer_window.h"

#include <vector>

class QPushButton;

namespace klangor {
class NoteAreaWidget;
} // namespace klangor

namespace klangor::trainer2 {

// What makes klangor2 itself: its settings, layout, catalogue's screen, menus, texts and keys.
const TrainerDescription& trainer2_description();

// The window of klangor2: one exercise area above the settings panel with the status panel and the
// response button, on the shared trainer window. Key presses are timed by their own stamps.
// GUI thread only.
class MainWindow final : public TrainerWindow {
    Q_OBJECT
public:
    MainWindow(int screen_height, WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    ExerciseFlow& flow() { return flow_; }
    QWidget& status_panel() const { return *status_panel_; }
    QPushButton& response_button() const { return *response_button_; }
    // Every press judged so far, with its offset from the heard onset of the last tone.
    const std::vector<JudgedPress>& judged_presses() const { return flow_.judged_presses(); }

protected:
    ExerciseFlowBase& exercise_flow() override { return flow_; }
    void exercise_key_down(int key, const QKeyEvent& event) override;
    void refresh_own_controls() override;

private:
    void build_start_controls();

    ExerciseFlow flow_;
    NoteAreaWidget* note_area_ = nullptr;    // the rectangles, in front of the panels below them
    QPushButton* response_button_ = nullptr; // Button3: enabled and focused while a melody plays
    QWidget* status_panel_ = nullptr;        // Panel8
};

} // namespace klangor::trainer2
