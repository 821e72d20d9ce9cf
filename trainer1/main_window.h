#pragma once

#include "core/exercise_parameters.h"
#include "core/exercise_screen.h"
#include "core/layout_grid.h"

#include <QWidget>

namespace klangor {
class NoteAreaWidget;
}

namespace klangor::trainer1 {

// The window of klangor1: two exercise areas above the settings panel, laid out for a screen
// 600 pixels high and scaled to the real one. GUI thread only.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(int screen_height, QWidget* parent = nullptr);

    const ExerciseScreen& screen() const { return screen_; }

    // Writes the pair `pair` (tasks 2 pair and 2 pair + 1) into the two areas and draws it.
    void show_pair(int pair);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void place(QWidget& widget, const Rect& design);

    int screen_height_;
    ExerciseParameters parameters_;
    LayoutGrid grid_;
    ExerciseScreen screen_;
    NoteAreaWidget* upper_area_ = nullptr; // GroupBox4
    NoteAreaWidget* lower_area_ = nullptr; // GroupBox5
    QWidget* settings_panel_ = nullptr;    // Panel1
};

} // namespace klangor::trainer1
