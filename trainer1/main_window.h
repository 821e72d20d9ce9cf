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
#include "sound/midi_output.h"
#include "trainer1/exercise_flow.h"

#include <QMainWindow>

#include <functional>

namespace klangor {
class NoteAreaWidget;
class SoundPanelWidget;
} // namespace klangor

namespace klangor::trainer1 {

class SettingsPanel;

// What the window runs on: the real clock and event loop in the program, virtual ones in tests.
struct WindowServices {
    const Clock& clock;
    EventPump& pump;
    RandomSource& random;
    MidiSystem& midi_system;                   // the MIDI devices to choose from
    std::function<std::string()> audio_notice; // German notice about the sound output, empty when all is well
    WavTones& wav_tones;
};

// The window of klangor1: two exercise areas above the settings panel, laid out for a screen
// 600 pixels high and scaled to the real one. GUI thread only.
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
    SettingsPanel& settings_panel() const { return *settings_panel_; }
    NoteAreaWidget& upper_area() const { return *upper_area_; }
    NoteAreaWidget& lower_area() const { return *lower_area_; }
    SoundPanelWidget& sound_panel() const { return *sound_panel_; }
    MidiOutput& midi_output() { return midi_output_; }

    // Repaints everything the model shows.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place(QWidget& widget, const Rect& design);
    void build_menus();

    int screen_height_;
    WindowServices services_;
    ExerciseParameters parameters_;
    ExerciseScreen screen_;
    MidiOutput midi_output_;
    LayoutGrid grid_;
    Score score_;
    SmileyBoard board_;
    PlaybackScheduler scheduler_;
    ExerciseFlow flow_;
    SettingsControls settings_;
    NoteAreaWidget* upper_area_ = nullptr;    // GroupBox4
    NoteAreaWidget* lower_area_ = nullptr;    // GroupBox5
    SettingsPanel* settings_panel_ = nullptr; // Panel1
    SoundPanelWidget* sound_panel_ = nullptr; // Panel7
    QWidget* client_ = nullptr;               // the window's client area, in the window colour
};

} // namespace klangor::trainer1
