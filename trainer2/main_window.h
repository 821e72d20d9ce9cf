#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"

#include <QWidget>

namespace klangor {
class NoteAreaWidget;
}

namespace klangor::trainer2 {

// The window of klangor2: one exercise area, the window itself, above the settings panel. GUI thread only.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(int screen_height, QWidget* parent = nullptr);

    const ExerciseScreen& screen() const { return screen_; }

    // Writes task `task` from slot 1 and draws it.
    void show_task(int task);

private:
    int screen_height_;
    ExerciseParameters parameters_;
    LayoutGrid grid_;
    ExerciseScreen screen_;
    NoteAreaWidget* area_ = nullptr;
};

} // namespace klangor::trainer2
