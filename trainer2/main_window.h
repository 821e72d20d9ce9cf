#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/score.h"
#include "core/settings_controls.h"
#include "core/smiley_board.h"
#include "platform/event_time.h"
#include "sound/heard_time.h"
#include "sound/midi_output.h"
#include "trainer2/exercise_flow.h"
#include "widgets/adult_record.h"
#include "widgets/program_ending.h"
#include "widgets/window_services.h"

#include <QKeyEvent>
#include <QMainWindow>

class QPushButton;

namespace klangor {
class AboutPanel;
class AdultMenu;
class HelpPanel;
class NoteAreaWidget;
class SettingsPanel;
class SoundPanelWidget;
} // namespace klangor

namespace klangor::trainer2 {

// The window of klangor2: one exercise area above the settings panel, the help, SOUND and about
// panels and the main menu, laid out for a screen 600 pixels high and scaled to the real one. Key
// presses are timed by their own stamps. GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(int screen_height, WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    const ExerciseScreen& screen() const { return screen_; }
    const Score& score() const { return score_; }
    const LayoutGrid& grid() const { return grid_; }
    const SmileyBoard& board() const { return board_; }
    ExerciseFlow& flow() { return flow_; }
    ExerciseParameters& parameters() { return parameters_; }
    const PlaybackState& playback() const { return scheduler_.state; }
    SettingsPanel& settings_panel() const { return *settings_panel_; }
    SoundPanelWidget& sound_panel() const { return *sound_panel_; }
    HelpPanel& help_panel() const { return *help_panel_; }
    AboutPanel& about_panel() const { return *about_panel_; }
    QWidget& client_area() const { return *client_; }
    QWidget& status_panel() const { return *status_panel_; }
    QPushButton& response_button() const { return *response_button_; }
    MidiOutput& midi_output() { return midi_output_; }
    const ProgramEnding& ending() const { return ending_; }
    // Every press judged so far, with its offset from the heard onset of the last tone.
    const std::vector<JudgedPress>& judged_presses() const { return flow_.judged_presses(); }
    SessionRecorder& recorder() { return adult_.recorder(); }
    AdultMenu& adult_menu() const { return *adult_.menu(); }
    // The latency compensation (ms) of the output in use, added to the heard onsets a press is judged by.
    std::int32_t compensation_ms() const { return adult_.compensation_ms(); }

    // The clock time of a key event, mapped from its own time stamp: the latency test's taps unless the
    // services bring their own.
    std::uint32_t key_time(const QKeyEvent& event) { return event_time_.happened_at(event.timestamp()); }

    // Repaints everything the model shows.
    void refresh();

    // Menu handlers.
    void Sulje1Click();        // "KLANGOR 1": switch to trainer 1
    void ALOITAALUSTA1Click(); // "RESET": score and smiley board
    void Sulje2Click();        // "EXIT"
    void choose_instrument(int instrument_index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The close button and the desktop's close request end the program as EXIT does.
    void closeEvent(QCloseEvent* event) override;
    // Every input event refines the estimate that maps the window system's time stamps.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menus();
    void build_panels();
    void build_start_controls();
    void place_window();
    void maximise();
    ProgramEnding::Steps ending_steps();
    void end_running_playback();

    int screen_height_;
    WindowServices services_;
    // Before everything that scores: it outlives them and writes what they scored.
    AdultRecord adult_;
    ExerciseParameters parameters_;
    ExerciseScreen screen_;
    MidiOutput midi_output_;
    HeardTime heard_time_;
    LayoutGrid grid_;
    Score score_;
    SmileyBoard board_;
    PlaybackScheduler scheduler_;
    ExerciseFlow flow_;
    SettingsControls settings_;
    ProgramEnding ending_;
    EventTime event_time_;
    QWidget* client_ = nullptr;               // the window's client area, in the window colour
    NoteAreaWidget* note_area_ = nullptr;     // the rectangles, in front of the panels below them
    SettingsPanel* settings_panel_ = nullptr; // Panel13
    QPushButton* response_button_ = nullptr;  // Button3, enabled while a melody plays
    QWidget* status_panel_ = nullptr;         // Panel8
    HelpPanel* help_panel_ = nullptr;         // Panel5
    SoundPanelWidget* sound_panel_ = nullptr; // Panel7
    AboutPanel* about_panel_ = nullptr;       // Panel6
    QWidget* wake_target_ = nullptr;          // receives the key release that wakes the playback loop
};

} // namespace klangor::trainer2
