#include "trainer2/main_window.h"

#include "trainer2/task_catalogue.h"
#include "widgets/note_area_widget.h"

namespace klangor::trainer2 {
namespace {
constexpr Rect k_window_design{0, 0, 805, 606};
}

MainWindow::MainWindow(int screen_height, QWidget* parent)
    : QWidget(parent), screen_height_(screen_height), parameters_(trainer2_defaults()),
      grid_(LayoutGrid::trainer2(screen_height)), screen_(ExerciseScreen::trainer2(screen_height)) {
    setWindowTitle(QStringLiteral("KLANGOR 2"));
    const Rect window = scale_rect(k_window_design, screen_height_);
    resize(window.width, window.height);
    area_ = new NoteAreaWidget(screen_, trainer2_slots::area, false, this);
    area_->setGeometry(0, 0, window.width, window.height);
    screen_.palauta_ruutu(parameters_);
}

void MainWindow::show_task(int task) {
    screen_.palauta_ruutu(parameters_);
    if (task <= k_last_task_a) {
        write_task_a(task, screen_.note_slots, parameters_, grid_);
    } else {
        write_task_b(task, screen_.note_slots, parameters_, grid_);
    }
    screen_.piirra_tehtava(first_slot_of(task), parameters_);
    area_->update();
}

} // namespace klangor::trainer2
