/*
 * Fills the whole widget with the referenced screen's window_colour at each paint, so a changed
 * colour shows at the next repaint.
 */
#include "widgets/client_area.h"

#include "widgets/note_area_widget.h"

#include <QPainter>

namespace klangor {

ClientArea::ClientArea(const ExerciseScreen& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    setFocusPolicy(Qt::NoFocus);
}

void ClientArea::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), to_qcolor(screen_.window_colour));
}

} // namespace klangor
