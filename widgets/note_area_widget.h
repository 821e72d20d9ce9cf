#pragma once

#include "core/exercise_screen.h"
#include "widgets/left_click.h"

#include <QWidget>

#include <functional>

namespace klangor {

// Paints one exercise area: the window colour, a caption-less group box frame when asked for, and
// the visible rectangles of its slots as plain filled panels with a thin raised edge. Holds no state
// of its own; call update() after the model changed. GUI thread only.
class NoteAreaWidget : public QWidget {
    Q_OBJECT
public:
    NoteAreaWidget(const ExerciseScreen& screen, NoteArea area, bool framed, QWidget* parent = nullptr);

    // Called for a left click on the area itself; a click on a shown rectangle belongs to the rectangle.
    void set_on_click(std::function<void()> on_click) { on_click_ = std::move(on_click); }

    // Paints only the rectangles, over whatever lies below, and lets every click through: the
    // rectangles of a window whose controls lie under them.
    void make_overlay();

    // True when (x, y) lies on a shown rectangle of this area.
    bool on_rectangle(int x, int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const ExerciseScreen& screen_;
    NoteArea area_;
    bool framed_;
    bool overlay_ = false;
    std::function<void()> on_click_;
    LeftClick click_;
};

// QColor of a 0xBBGGRR colour.
QColor to_qcolor(Colour colour);

} // namespace klangor
