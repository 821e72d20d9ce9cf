/*
 * Paints a raised frame in the given colour and runs on_click_ once click_ accepts a press and a
 * release. The release reports whether the pointer is still inside the frame.
 */
#include "widgets/click_panel.h"

#include "widgets/note_area_widget.h"

namespace klangor {

ClickPanel::ClickPanel(Colour colour, std::function<void()> on_click, QWidget* parent)
    : QFrame(parent), on_click_(std::move(on_click)) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, to_qcolor(colour));
    setPalette(palette);
}

void ClickPanel::mousePressEvent(QMouseEvent* event) {
    click_.press(*event, true);
}

void ClickPanel::mouseReleaseEvent(QMouseEvent* event) {
    // An empty on_click_ is skipped.
    if (click_.release(*event, rect().contains(event->position().toPoint())) && on_click_) {
        on_click_();
    }
}

} // namespace klangor
