#include "trainer1/main_window.h"

#include "sound/instrument_files.h"
#include "trainer1/operating_help.h"
#include "trainer1/window_layout.h"
#include "widgets/about_panel.h"
#include "widgets/adult_menu.h"
#include "widgets/client_area.h"
#include "widgets/design_layout.h"
#include "widgets/help_panel.h"
#include "widgets/help_texts.h"
#include "widgets/instrument_menu.h"
#include "widgets/note_area_widget.h"
#include "widgets/settings_panel.h"
#include "widgets/sound_panel_widget.h"
#include "widgets/window_ending.h"
#include "widgets/window_menus.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cassert>
#include <iostream>
#include <utility>

namespace klangor::trainer1 {
namespace {

constexpr int k_title_font_pixels = 24;
const QString k_caption = QStringLiteral("KLANGOR 1");

// The key codes the exercise knows, from Qt's keys.
int exercise_key(int qt_key) {
    switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return keys::enter;
    case Qt::Key_Right:
        return keys::right;
    case Qt::Key_Up:
        return keys::up;
    case Qt::Key_Down:
        return keys::down;
    default:
        return 0;
    }
}

SmileyBoard scaled_board(int screen_height) {
    const QSize size = SettingsPanel::board_size(k_window_layout, screen_height);
    return SmileyBoard(size.width(), size.height());
}

AboutPanelContent about_content() {
    return {
        .panel_name = "Panel8",
        .labels =
            {
                {"label1", "KLANGOR 1", k_title_font_pixels, true},
                {"Label10", "Version 2.2", 0, false},
                {"Label2", "Februar 2004", 0, true},
                {"Label3", "Training des Hörens", 0, true},
                {"Label4", "für Kinder mit Lese-", 0, true},
                {"Label5", "und Hörproblemen", 0, true},
                {"Label6", "Neufassung 2026", 0, true},
            },
        .ok_name = "Button6",
        .ok_takes_focus = true,
    };
}

HelpPanelContent help_content() {
    return {
        .panel_name = "Panel6",
        .memos =
            {
                {"Memo1", general_notes_lines()},
                {"Memo3", settings_help_lines(TrainerVariant::trainer1)},
                {"Memo4", operating_help_lines()},
            },
        .ok_name = "Button3",
        .ok_after_memo = 1,
        .bring_to_front_on_show = false,
    };
}

} // namespace

MainWindow::MainWindow(int screen_height, WindowServices services, QWidget* parent)
    : QMainWindow(parent), screen_height_(screen_height), services_(std::move(services)),
      adult_({*this, services_, parameters_, midi_output_, heard_time_,
              [this] { return scheduler_.state.playing; }},
             Program::klangor1, k_caption),
      parameters_(trainer1_defaults()), screen_(ExerciseScreen::trainer1(screen_height)),
      midi_output_(services_.midi_system, parameters_, TrainerVariant::trainer1),
      heard_time_({parameters_, [this] { return midi_output_.midi_out(); }, services_.output_latency_ms,
                   [this] { return adult_.compensation_ms(); }, services_.between_patterns}),
      grid_(LayoutGrid::trainer1(screen_height)), board_(scaled_board(screen_height)),
      scheduler_(
          services_.clock, services_.pump, screen_.note_slots, parameters_,
          [this] { return midi_output_.midi_out(); }, services_.wav_tones, [this] { refresh(); }),
      flow_({services_.clock, services_.pump, screen_, parameters_, grid_, scheduler_, score_, board_,
             services_.random},
            [this] { refresh(); }),
      settings_(
          parameters_, screen_, scheduler_.state, score_, board_, [this] { flow_.show_preview(); },
          [this] { refresh(); }),
      ending_(ending_steps(), services_.launcher, "klangor1", "klangor2", std::cerr) {
    // The rectangles exist (screen_); the MIDI device is opened and prepared before the other defaults.
    midi_output_.set_audio_notice([this] { return adult_.sound_status_text(); });
    midi_output_.midi_startup();
    scheduler_.set_heard_offset([this] { return heard_time_.start_pattern(); });
    flow_.set_attempt_scored([this](const Attempt& attempt) { adult_.attempt_scored(attempt); });

    setWindowTitle(k_caption);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFont(design_font(k_window_font_pixels, screen_height_));
    setFocusPolicy(Qt::StrongFocus);
    client_ = new ClientArea(screen_, this);
    setCentralWidget(client_);

    upper_area_ = new NoteAreaWidget(screen_, trainer1_slots::upper, true, client_);
    upper_area_->setObjectName(QStringLiteral("GroupBox4"));
    lower_area_ = new NoteAreaWidget(screen_, trainer1_slots::lower, true, client_);
    lower_area_->setObjectName(QStringLiteral("GroupBox5"));
    upper_area_->set_on_click([this] { flow_.GroupBox4Click(); });
    lower_area_->set_on_click([this] { flow_.GroupBox5Click(); });
    auto* reference = new QWidget(upper_area_); // the model holds its scaled size
    reference->setObjectName(QStringLiteral("ypi1"));
    reference->hide();
    settings_panel_ = new SettingsPanel(
        k_settings_panel_design, screen_height_, settings_, score_, board_, [this] { flow_.BitBtn1Click(); },
        client_);
    build_panels();
    wake_target_ = new QWidget(this);
    wake_target_->hide();
    build_menus();

    place_window();
    screen_.palauta_ruutu(parameters_);
    maximise();
    parameters_.midi_mode = true;
    parameters_.instrument_file = "piano.wav";
    parameters_.MaaritaKorkeudet();
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::build_panels() {
    help_panel_ = new HelpPanel(help_content(), client_);
    sound_panel_ = new SoundPanelWidget(midi_output_, screen_height_, client_);
    about_panel_ = new AboutPanel(about_content(), screen_height_, client_);
}

void MainWindow::place_window() {
    [[maybe_unused]] const std::vector<std::string> missing =
        place_controls(*client_, k_window_layout, screen_height_);
    assert(missing.empty() && "every row of the layout names a control of the window");
    about_panel_->fit_labels_to_text();
    centre_at_design_size(*this, k_window_design, screen_height_);
}

void MainWindow::maximise() {
    maximise_window(*this);
}

void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    add_program_menus(*bar, {"TIEDOSTO1", "SIIRRYPELIIN21", "KLANGOR 2", "LOPETA1", "MIDINI1", "OHJE1"},
                      {.switch_program = [this] { SIIRRYPELIIN21Click(); },
                       .reset = [this] { ALOITAALUSTA1Click(); },
                       .exit_program = [this] { LOPETA1Click(); },
                       .choose_instrument = [this](int index) { choose_instrument(index); },
                       .open_sound_panel = [this] { sound_panel_->hae_midilaitteet(); }},
                      *help_panel_);
    adult_.add_menu(*bar, *sound_panel_);
}

ProgramEnding::Steps MainWindow::ending_steps() {
    return window_ending_steps(*this, services_, midi_output_, [this] { end_running_playback(); });
}

void MainWindow::end_running_playback() {
    flow_.abandon();
    if (!scheduler_.state.playing) {
        return;
    }
    scheduler_.end_playback();
    // The playback loop's wait returns when input arrives; a key release that no control acts on
    // wakes it now instead of at the next tone's time.
    QKeyEvent wake(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
    QCoreApplication::sendEvent(wake_target_, &wake);
    refresh();
}

void MainWindow::SIIRRYPELIIN21Click() {
    ending_.switch_program();
}

void MainWindow::ALOITAALUSTA1Click() {
    settings_.nollaa_peli();
    refresh();
}

void MainWindow::LOPETA1Click() {
    ending_.exit_program();
}

void MainWindow::choose_instrument(int instrument_index) {
    klangor::choose_instrument(instrument_index, services_, parameters_, midi_output_);
}

void MainWindow::refresh() {
    adult_.refresh();
    client_->update();
    upper_area_->update();
    lower_area_->update();
    settings_panel_->refresh(flow_.bitbtn1_enabled);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int key = exercise_key(event->key());
    if (key != 0) {
        flow_.FormKeyDown(key);
    }
    QWidget::keyPressEvent(event); // the key is not consumed
}

void MainWindow::closeEvent(QCloseEvent* event) {
    ending_.close_requested();
    event->accept();
}

} // namespace klangor::trainer1
