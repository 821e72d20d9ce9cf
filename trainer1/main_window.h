#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"
#include "core/playback_scheduler.h"
#include "core/random_source.h"
#include "core/score.h"
#include "core/settings_controls.h"
#include "core/smiley_board.h"
#include "core/wav_tones.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/program_launcher.h"
#include "sound/heard_time.h"
#include "sound/midi_output.h"
#include "trainer1/exercise_flow.h"
#include "widgets/adult_record.h"
#include "widgets/program_ending.h"
#include "widgets/window_services.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <vector>

namespace klangor {
class AboutPanel;
class AdultMenu;
class HelpPanel;
class NoteAreaWidget;
class SettingsPanel;
class SoundPanelWidget;
} // namespace klangor

class QMenuBar;

namespace klangor::trainer1 {

// The window of klangor1: two exercise areas above the settings panel, the help, SOUND and about
// panels and the main menu, laid out for a screen 600 pixels high and scaled to the real one.
// GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(int screen_height, WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    const ExerciseScreen& screen() const { return screen_; }
    const Score& score() const { return score_; }
    const SmileyBoard& board() const { return board_; }
    ExerciseFlow& flow() { return flow_; }
    ExerciseParameters& parameters() { return parameters_; }
    const PlaybackState& playback() const { return scheduler_.state; }
    SettingsPanel& settings_panel() const { return *settings_panel_; }
    NoteAreaWidget& upper_area() const { return *upper_area_; }
    NoteAreaWidget& lower_area() const { return *lower_area_; }
    SoundPanelWidget& sound_panel() const { return *sound_panel_; }
    HelpPanel& help_panel() const { return *help_panel_; }
    AboutPanel& about_panel() const { return *about_panel_; }
    QWidget& client_area() const { return *client_; }
    MidiOutput& midi_output() { return midi_output_; }
    const ProgramEnding& ending() const { return ending_; }
    SessionRecorder& recorder() { return adult_.recorder(); }
    AdultMenu& adult_menu() const { return *adult_.menu(); }

    // The latency test's click (see AdultRecord::play_click).
    std::uint32_t play_click(std::uint32_t due_ms) { return adult_.play_click(due_ms); }
    QString output_device() const { return adult_.output_device(); }
    std::int32_t compensation_ms() const { return adult_.compensation_ms(); }

    // Repaints everything the model shows.
    void refresh();

    // Menu handlers.
    void SIIRRYPELIIN21Click(); // "KLANGOR 2": switch to trainer 2
    void ALOITAALUSTA1Click();  // "RESET": score and smiley board
    void LOPETA1Click();        // "EXIT"
    void choose_instrument(int instrument_index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The close button and the desktop's close request end the program as EXIT does.
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void build_panels();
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
    QWidget* client_ = nullptr;               // the window's client area, in the window colour
    NoteAreaWidget* upper_area_ = nullptr;    // GroupBox4
    NoteAreaWidget* lower_area_ = nullptr;    // GroupBox5
    SettingsPanel* settings_panel_ = nullptr; // Panel1
    HelpPanel* help_panel_ = nullptr;         // Panel6
    SoundPanelWidget* sound_panel_ = nullptr; // Panel7
    AboutPanel* about_panel_ = nullptr;       // Panel8
    QWidget* wake_target_ = nullptr;          // receives the key release that wakes the playback loop
};

} // namespace klangor::trainer1
