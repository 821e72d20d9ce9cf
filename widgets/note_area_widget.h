#pragma once

#include "core/exercise_screen.h"

#include <QWidget>

namespace klangor {

// Paints one exercise area: the window colour, a caption-less group box frame when asked for, and
// the visible rectangles of its slots as plain filled panels with a thin raised edge. Holds no state
// of its own; call update() after the model changed. GUI thread only.
class NoteAreaWidget : public QWidget {
    Q_OBJECT
public:
    NoteAreaWidget(const ExerciseScreen& screen, NoteArea area, bool framed, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ExerciseScreen& screen_;
    NoteArea area_;
    bool framed_;
};

// QColor of a 0xBBGGRR colour.
QColor to_qcolor(Colour colour);

} // namespace klangor
