#include "trainer1/main_window.h"

#include "trainer1/task_catalogue.h"
#include "widgets/note_area_widget.h"

#include <QPainter>

namespace klangor::trainer1 {
namespace {
constexpr Rect k_window_design{0, 0, 809, 620};
constexpr Rect k_upper_area_design{21, 17, 761, 131};
constexpr Rect k_lower_area_design{20, 160, 761, 131};
constexpr Rect k_settings_panel_design{20, 313, 761, 231};
} // namespace

MainWindow::MainWindow(int screen_height, QWidget* parent)
    : QWidget(parent), screen_height_(screen_height), parameters_(trainer1_defaults()),
      grid_(LayoutGrid::trainer1(screen_height)), screen_(ExerciseScreen::trainer1(screen_height)) {
    setWindowTitle(QStringLiteral("KLANGOR 1"));
    const Rect window = scale_rect(k_window_design, screen_height_);
    resize(window.width, window.height);

    upper_area_ = new NoteAreaWidget(screen_, trainer1_slots::upper, true, this);
    lower_area_ = new NoteAreaWidget(screen_, trainer1_slots::lower, true, this);
    settings_panel_ = new QWidget(this);
    settings_panel_->setAutoFillBackground(true);
    QPalette silver = settings_panel_->palette();
    silver.setColor(QPalette::Window, to_qcolor(colours::silver));
    settings_panel_->setPalette(silver);
    place(*upper_area_, k_upper_area_design);
    place(*lower_area_, k_lower_area_design);
    place(*settings_panel_, k_settings_panel_design);

    screen_.palauta_ruutu(parameters_);
}

void MainWindow::place(QWidget& widget, const Rect& design) {
    const Rect scaled = scale_rect(design, screen_height_);
    widget.setGeometry(scaled.left, scaled.top, scaled.width, scaled.height);
}

void MainWindow::show_pair(int pair) {
    screen_.palauta_ruutu(parameters_);
    for (const int task : {2 * pair, 2 * pair + 1}) {
        if (task <= k_last_task_a) {
            write_task_a(task, screen_.note_slots, parameters_, grid_);
        } else {
            write_task_b(task, screen_.note_slots, parameters_, grid_);
        }
        screen_.piirra_tehtava(first_slot_of(task), parameters_);
    }
    update();
    upper_area_->update();
    lower_area_->update();
}

void MainWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), to_qcolor(screen_.window_colour));
}

} // namespace klangor::trainer1
