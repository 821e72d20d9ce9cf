/*
 * Builds one program's main window from its TrainerDescription. The constructor wires the model,
 * MIDI output, sound controls, heard time, record and program ending together through lambdas on
 * this. finish_startup then hooks the exercise flow to the record and the tempo follower, creates
 * the panels and menus, watches the application's input and places the window. refresh repaints
 * every view after a change, and closing, switching and exiting all go through ending_.
 */
#include "widgets/trainer_window.h"

#include "widgets/about_panel.h"
#include "widgets/adult_menu.h"
#include "widgets/client_area.h"
#include "widgets/help_panel.h"
#include "widgets/settings_panel.h"
#include "widgets/sound_panel_widget.h"
#include "widgets/window_ending.h"
#include "widgets/window_menus.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>

#include <algorithm>
#include <cassert>
#include <iostream>
#include <utility>

namespace klangor {
namespace {

// The smiley board gets the size that the settings panel computes for this layout at this screen
// height.
SmileyBoard scaled_board(std::span<const ControlPlace> layout, int screen_height) {
    const QSize size = SettingsPanel::board_size(layout, screen_height);
    return SmileyBoard(size.width(), size.height());
}

// Key presses and releases, mouse button presses and releases, mouse moves and the wheel count as
// input; every other event type does not.
bool is_input_event(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

} // namespace

TrainerWindow::TrainerWindow(const TrainerDescription& description, int screen_height,
                             WindowServices services, QWidget* parent)
    : QMainWindow(parent), description_(description), screen_height_(screen_height),
      services_(std::move(services)), tempo_follower_(description.program),
      record_({.clock = services_.clock,
               .pump = services_.pump,
               .wav_tones = services_.wav_tones,
               .parameters = model_.parameters,
               .midi_output = midi_output_,
               .sound_panel = sound_controls_,
               .heard_time = heard_time_,
               .pattern_playing = [this] { return model_.scheduler.state.playing; },
               .audio_notice = services_.audio_notice,
               .record_path = services_.record_path,
               .audio_output = services_.audio_output},
              description.program, QString::fromUtf8(description.caption)),
      adult_({*this, record_, services_, [this] { return model_.scheduler.state.playing; }}),
      model_(description.defaults(), description.screen(screen_height), description.grid(screen_height),
             scaled_board(description.layout, screen_height),
             {.clock = services_.clock,
              .pump = services_.pump,
              .midi_out = [this] { return midi_output_.midi_out(); },
              .wav_tones = services_.wav_tones,
              .preview = [this] { exercise_flow().show_preview(); },
              .view_changed = [this] { refresh(); }}),
      midi_output_(services_.midi_system, description.variant),
      sound_controls_(midi_output_, model_.parameters),
      heard_time_({model_.parameters, [this] { return midi_output_.midi_out(); }, services_.output_latency_ms,
                   [this] { return record_.compensation_ms(); }, services_.between_patterns}),
      ending_(ending_steps(), services_.launcher, description.command, description.other_command, std::cerr),
      event_time_(services_.clock) {
    // A key_time that comes with the services is kept; otherwise the window's own key_time is
    // used.
    if (!services_.key_time) {
        services_.key_time = [this](const QKeyEvent& event) { return key_time(event); };
    }
    // The rectangles exist (the model); the MIDI device is opened and prepared before the other defaults.
    sound_controls_.set_audio_notice([this] { return record_.sound_status_text(); });
    midi_output_.midi_startup();
    // Whenever the scheduler asks for its heard offset, it gets it from heard_time_.start_pattern.
    model_.scheduler.set_heard_offset([this] { return heard_time_.start_pattern(); });

    setWindowTitle(QString::fromUtf8(description_.caption));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFont(design_font(description_.font_pixels, screen_height_));
    setFocusPolicy(Qt::StrongFocus);
    client_ = new ClientArea(model_.screen, this);
    setCentralWidget(client_);
    settings_panel_ = new SettingsPanel(
        *description_.settings_panel, screen_height_, model_.settings, model_.score, model_.board,
        [this] { exercise_flow().arrow_clicked(); }, client_);
    // Attached before any plan arrives, so the record's plan listener below can move the bar.
    tempo_follower_.attach(*settings_panel_->tempo_bar());
    record_.set_tempo_plan_listener(
        [this](const TempoSetting& setting, const std::vector<ScoredTempo>& history) {
            tempo_follower_.configure(setting, history);
        });
    // The record asks for the end screen's sentence, and asking also makes this session the mark
    // for the next one.
    record_.set_session_end_note([this] { return tempo_follower_.session_end_sentence(); });
}

TrainerWindow::~TrainerWindow() = default;

// Hands the exercise flow the shared services and the model parts it works on.
ExerciseFlowBase::Parts TrainerWindow::flow_parts() {
    return {services_.clock,  services_.pump, model_.screen, model_.parameters, model_.grid,
            model_.scheduler, model_.score,   model_.board,  services_.random};
}

void TrainerWindow::finish_startup() {
    // Each scored attempt goes to the record first and then to the tempo follower, which acts only
    // on first attempts.
    exercise_flow().set_attempt_scored([this](const Attempt& attempt) {
        record_.attempt_scored(attempt);
        tempo_follower_.attempt_scored(attempt);
    });
    // Without task kinds, the flow keeps its own way of drawing tasks.
    if (description_.task_kinds != nullptr) {
        // The chosen child's plan decides what comes next.
        record_.set_task_kinds(description_.task_kinds(), description_.tasks_per_draw);
        exercise_flow().set_task_draw([this](RandomSource& random) { return record_.draw_task(random); });
    }
    help_panel_ = new HelpPanel(description_.help(), client_);
    sound_panel_ = new SoundPanelWidget(sound_controls_, screen_height_, client_);
    about_panel_ = new AboutPanel(description_.about(), screen_height_, client_);
    build_menus();
    // Filtering at application level lets eventFilter see input sent to any widget, not only to
    // this window.
    qApp->installEventFilter(this);

    // Placement waits until every panel exists, because place_controls must find each control the
    // layout names. The start parameters are set after that, and one refresh shows them.
    place_window();
    model_.screen.palauta_ruutu(model_.parameters);
    maximise_window(*this);
    model_.parameters.midi_mode = true;
    model_.parameters.instrument_file = "piano.wav";
    model_.parameters.MaaritaKorkeudet();
    refresh();
}

void TrainerWindow::place_window() {
    [[maybe_unused]] const std::vector<std::string> missing =
        place_controls(*client_, description_.layout, screen_height_);
    // In builds without assert, the list of missing controls is simply dropped.
    assert(missing.empty() && "every row of the layout names a control of the window");
    about_panel_->fit_labels_to_text();
    centre_at_design_size(*this, description_.window_design, screen_height_);
}

void TrainerWindow::build_menus() {
    QMenuBar* bar = menuBar();
    add_program_menus(*bar, description_.menu_names,
                      {.switch_program = [this] { switch_program(); },
                       .reset = [this] { reset_score(); },
                       .exit_program = [this] { exit_program(); },
                       .choose_instrument = [this](int index) { choose_instrument(index); },
                       .open_sound_panel = [this] { sound_panel_->hae_midilaitteet(); }},
                      *help_panel_);
    adult_.add_menu(*bar, *sound_panel_);
}

ProgramEnding::Steps TrainerWindow::ending_steps() {
    return window_ending_steps(*this, services_, midi_output_, [this] { end_running_playback(); });
}

// The flow is abandoned in every case. The scheduler, the pump and the views are touched only
// while a pattern is playing.
void TrainerWindow::end_running_playback() {
    exercise_flow().abandon();
    if (!model_.scheduler.state.playing) {
        return;
    }
    model_.scheduler.end_playback();
    // The playback loop would otherwise sleep until the next tone's time.
    services_.pump.wake();
    refresh();
}

void TrainerWindow::switch_program() {
    ending_.switch_program();
}

void TrainerWindow::reset_score() {
    model_.settings.nollaa_peli();
    refresh();
}

void TrainerWindow::exit_program() {
    ending_.exit_program();
}

void TrainerWindow::choose_instrument(int instrument_index) {
    klangor::choose_instrument(instrument_index, services_, model_.parameters, midi_output_);
}

// Every view is refreshed from the model in one pass; model changes reach this through
// view_changed.
void TrainerWindow::refresh() {
    adult_.refresh();
    client_->update();
    refresh_own_controls();
    settings_panel_->refresh(exercise_flow().arrow_enabled());
}

// Only the first binding with this Qt key is used, and unbound keys never reach the exercise.
void TrainerWindow::keyPressEvent(QKeyEvent* event) {
    const auto binding = std::find_if(description_.keys.begin(), description_.keys.end(),
                                      [event](const KeyBinding& b) { return b.qt_key == event->key(); });
    if (binding != description_.keys.end()) {
        exercise_key_down(binding->exercise_key, *event);
    }
    QWidget::keyPressEvent(event); // the key is not consumed
}

bool TrainerWindow::eventFilter(QObject* watched, QEvent* event) {
    // Key presses are timed where they are handled; every other input event only refines the estimate.
    if (event->type() != QEvent::KeyPress && is_input_event(event->type())) {
        event_time_.happened_at(static_cast<QInputEvent*>(event)->timestamp());
    }
    // The filter never consumes an event: the base filter decides, and the event goes on to its
    // widget.
    return QMainWindow::eventFilter(watched, event);
}

void TrainerWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const Qt::WindowStates not_restored = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    // Acts only when the window leaves the maximised state for a plain one. Going to full screen
    // or being minimised leaves the placement alone.
    if (change->oldState().testFlag(Qt::WindowMaximized) && (windowState() & not_restored) == 0) {
        // Restored: placed again now that the frame is known, so its bottom edge stays within reach.
        centre_at_design_size(*this, description_.window_design, screen_height_);
    }
}

// The close is always accepted, and ending_ carries out what closing the program needs.
void TrainerWindow::closeEvent(QCloseEvent* event) {
    ending_.close_requested();
    event->accept();
}

} // namespace klangor
