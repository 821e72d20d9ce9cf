#include "trainer1/main_window.h"

#include "sound/midi_output.h"
#include "trainer1/settings_panel.h"
#include "widgets/note_area_widget.h"
#include "widgets/scaled_geometry.h"
#include "widgets/sound_panel_widget.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>

namespace klangor::trainer1 {
namespace {
constexpr Rect k_window_design{0, 0, 809, 620};
constexpr Rect k_upper_area_design{21, 17, 761, 131};
constexpr Rect k_lower_area_design{20, 160, 761, 131};
constexpr Rect k_settings_panel_design{20, 313, 761, 231};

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

// The client area paints the window colour the exercise model holds.
class ClientArea final : public QWidget {
public:
    ClientArea(const ExerciseScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), to_qcolor(screen_.window_colour));
    }

private:
    const ExerciseScreen& screen_;
};

SmileyBoard scaled_board(int screen_height) {
    const QSize size = SettingsPanel::board_size(screen_height);
    return SmileyBoard(size.width(), size.height());
}

} // namespace

MainWindow::MainWindow(int screen_height, WindowServices services, QWidget* parent)
    : QMainWindow(parent), screen_height_(screen_height), services_(std::move(services)),
      parameters_(trainer1_defaults()), screen_(ExerciseScreen::trainer1(screen_height)),
      midi_output_(services_.midi_system, parameters_, TrainerVariant::trainer1),
      grid_(LayoutGrid::trainer1(screen_height)), board_(scaled_board(screen_height)),
      scheduler_(
          services_.clock, services_.pump, screen_.note_slots, parameters_,
          [this] { return midi_output_.midi_out(); }, services_.wav_tones, [this] { refresh(); }),
      flow_({services_.clock, services_.pump, screen_, parameters_, grid_, scheduler_, score_, board_,
             services_.random},
            [this] { refresh(); }),
      settings_(
          parameters_, screen_, scheduler_.state, score_, board_, [this] { flow_.show_preview(); },
          [this] { refresh(); }) {
    // The rectangles exist (screen_); the MIDI device is opened and prepared before the other defaults.
    midi_output_.set_audio_notice(services_.audio_notice);
    midi_output_.midi_startup();

    setWindowTitle(QStringLiteral("KLANGOR 1"));
    const Rect window = scale_rect(k_window_design, screen_height_);
    resize(window.width, window.height);
    setFocusPolicy(Qt::StrongFocus);
    client_ = new ClientArea(screen_, this);
    setCentralWidget(client_);

    upper_area_ = new NoteAreaWidget(screen_, trainer1_slots::upper, true, client_);
    lower_area_ = new NoteAreaWidget(screen_, trainer1_slots::lower, true, client_);
    upper_area_->set_on_click([this] { flow_.GroupBox4Click(); });
    lower_area_->set_on_click([this] { flow_.GroupBox5Click(); });
    settings_panel_ = new SettingsPanel(
        screen_height_, settings_, score_, board_, [this] { flow_.BitBtn1Click(); }, this);
    place(*upper_area_, k_upper_area_design);
    place(*lower_area_, k_lower_area_design);
    place(*settings_panel_, k_settings_panel_design);
    sound_panel_ = new SoundPanelWidget(midi_output_, screen_height_, client_);
    build_menus();

    screen_.palauta_ruutu(parameters_);
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::place(QWidget& widget, const Rect& design) {
    place_scaled(widget, design, screen_height_);
}

void MainWindow::build_menus() {
    // "SOUND" is a command of its own in the menu bar (MIDINI1Click).
    QAction* sound = menuBar()->addAction(QStringLiteral("SOUND"));
    sound->setObjectName(QStringLiteral("MIDINI1"));
    connect(sound, &QAction::triggered, this, [this] { sound_panel_->hae_midilaitteet(); });
}

void MainWindow::refresh() {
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

} // namespace klangor::trainer1
