#pragma once

#include "core/exercise_flow_base.h"
#include "core/trainer_model.h"
#include "platform/event_time.h"
#include "sound/heard_time.h"
#include "sound/midi_output.h"
#include "sound/sound_panel.h"
#include "widgets/adult_record.h"
#include "widgets/program_ending.h"
#include "widgets/record_controller.h"
#include "widgets/tempo_follower.h"
#include "widgets/trainer_description.h"
#include "widgets/window_services.h"

#include <QKeyEvent>
#include <QMainWindow>

#include <cstdint>

namespace klangor {

class AboutPanel;
class AdultMenu;
class HelpPanel;
class SettingsPanel;
class SoundPanelWidget;

// The window both programs are: the record, the MIDI output, the exercise model, the settings, help,
// SOUND and about panels, the menus and the program's end, built from the program's description and
// laid out for a screen 600 pixels high, scaled to the real one. A program adds its exercise flow and
// its own controls. GUI thread only.
class TrainerWindow : public QMainWindow {
    Q_OBJECT
public:
    ~TrainerWindow() override;

    const ExerciseScreen& screen() const { return model_.screen; }
    const Score& score() const { return model_.score; }
    const LayoutGrid& grid() const { return model_.grid; }
    const SmileyBoard& board() const { return model_.board; }
    ExerciseParameters& parameters() { return model_.parameters; }
    const PlaybackState& playback() const { return model_.scheduler.state; }
    SettingsPanel& settings_panel() const { return *settings_panel_; }
    SoundPanelWidget& sound_panel() const { return *sound_panel_; }
    HelpPanel& help_panel() const { return *help_panel_; }
    AboutPanel& about_panel() const { return *about_panel_; }
    QWidget& client_area() const { return *client_; }
    MidiOutput& midi_output() { return midi_output_; }
    SoundPanel& sound_controls() { return sound_controls_; }
    const ProgramEnding& ending() const { return ending_; }
    SessionRecorder& recorder() { return record_.recorder(); }
    AdultMenu& adult_menu() const { return *adult_.menu(); }

    // The latency test's click (see RecordController::play_click).
    std::uint32_t play_click(std::uint32_t due_ms) { return record_.play_click(due_ms); }
    QString output_device() const { return record_.output_device(); }
    // The latency compensation (ms) of the output in use, added to the heard times of tones.
    std::int32_t compensation_ms() const { return record_.compensation_ms(); }

    // The clock time of a key event, mapped from its own time stamp: the exercise's keys, and the latency
    // test's taps unless the services bring their own timing.
    std::uint32_t key_time(const QKeyEvent& event) { return event_time_.happened_at(event.timestamp()); }

    // Repaints everything the model shows.
    void refresh();

    // What the menus call: the switch to the other program, "RESET" (score and smiley board), "EXIT",
    // and an instrument, 0..6 in menu order.
    void switch_program();
    void reset_score();
    void exit_program();
    void choose_instrument(int instrument_index);

protected:
    // Builds the model, the MIDI output and the settings panel; the program then adds its own controls
    // and calls finish_startup().
    TrainerWindow(const TrainerDescription& description, int screen_height, WindowServices services,
                  QWidget* parent);

    // The rest of the start-up: the panels, the menus, the layout scaled and placed, the window
    // maximised, and MIDI mode with the piano as the instrument.
    void finish_startup();

    // The program's exercise flow; called only once the program's constructor has run.
    virtual ExerciseFlowBase& exercise_flow() = 0;
    // A key the exercise knows, with the event that brought it.
    virtual void exercise_key_down(int key, const QKeyEvent& event) = 0;
    // Repaints the program's own controls.
    virtual void refresh_own_controls() {}

    void keyPressEvent(QKeyEvent* event) override;
    // The close button and the desktop's close request end the program as EXIT does.
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Every input event refines the estimate that maps the window system's time stamps.
    bool eventFilter(QObject* watched, QEvent* event) override;

    ExerciseFlowBase::Parts flow_parts();
    int screen_height() const { return screen_height_; }

private:
    void build_menus();
    void place_window();
    ProgramEnding::Steps ending_steps();
    void end_running_playback();

    TrainerDescription description_;
    int screen_height_;
    WindowServices services_;
    // The tempo bar when the plan lets it follow the child; outlives the record, which asks it for the end
    // screen's sentence up to its last write.
    TempoFollower tempo_follower_;
    // Before everything that scores: it outlives them and writes what they scored.
    RecordController record_;
    AdultRecord adult_;
    TrainerModel model_;
    MidiOutput midi_output_;
    SoundPanel sound_controls_; // what the SOUND panel does
    HeardTime heard_time_;
    ProgramEnding ending_;
    EventTime event_time_;
    QWidget* client_ = nullptr;    // the window's client area, in the window colour
    SettingsPanel* settings_panel_ = nullptr;
    HelpPanel* help_panel_ = nullptr;
    SoundPanelWidget* sound_panel_ = nullptr;
    AboutPanel* about_panel_ = nullptr;
};

} // namespace klangor
