/*
 * Paints one exercise area from the shared ExerciseScreen and turns left clicks on its empty
 * background into a callback. paintEvent reads the slots first_slot through last_slot of
 * screen_.note_slots on every repaint, so the widget always shows what the model holds.
 * on_rectangle tests hits against the same slots. Presses and releases go through LeftClick, which
 * is armed only when the press misses every visible rectangle. make_overlay switches the widget to
 * painting just the rectangles and letting mouse input through.
 */
#include "widgets/note_area_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace klangor {

QColor to_qcolor(Colour colour) {
    return QColor(colour_red(colour), colour_green(colour), colour_blue(colour));
}

namespace {

const QColor k_edge_light(0xFF, 0xFF, 0xFF);
const QColor k_edge_shadow(0x80, 0x80, 0x80);

// A panel's one-pixel raised bevel: light on the top and left, shadow on the bottom and right.
void draw_raised_panel(QPainter& painter, const QRect& rect, const QColor& fill) {
    painter.fillRect(rect, fill);
    // A rectangle narrower or lower than 2 pixels has no room for a bevel and stays a plain fill.
    if (rect.width() < 2 || rect.height() < 2) {
        return;
    }
    // QRect's right and bottom are its last pixel column and row, so the four lines lie on the
    // rectangle's own outer pixels.
    painter.setPen(k_edge_light);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(k_edge_shadow);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

// A group box frame without caption: an etched line one pixel inside the edge.
void draw_group_frame(QPainter& painter, const QRect& rect) {
    // The shadow outline and the light outline are offset by one pixel, shadow up-left and light
    // down-right, which gives the etched look.
    const QRect outer = rect.adjusted(0, 0, -1, -1);
    painter.setPen(k_edge_shadow);
    painter.drawRect(outer.adjusted(0, 0, -1, -1));
    painter.setPen(k_edge_light);
    painter.drawRect(outer.adjusted(1, 1, 0, 0));
}

} // namespace

NoteAreaWidget::NoteAreaWidget(const ExerciseScreen& screen, NoteArea area, bool framed, QWidget* parent)
    : QWidget(parent), screen_(screen), area_(area), framed_(framed) {
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void NoteAreaWidget::make_overlay() {
    overlay_ = true;
    // An overlay skips the background fill, so the opaque flag is withdrawn. Mouse transparency
    // lets clicks reach the controls beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void NoteAreaWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!overlay_) {
        painter.fillRect(rect(), to_qcolor(screen_.window_colour));
    }
    if (framed_) {
        draw_group_frame(painter, rect());
    }
    // Both first_slot and last_slot are inclusive.
    for (int slot_number = area_.first_slot; slot_number <= area_.last_slot; ++slot_number) {
        const Tomapaneli& slot = screen_.note_slots[slot_number];
        if (slot.visible) {
            draw_raised_panel(painter, QRect(slot.left, slot.top, slot.width, slot.height),
                              to_qcolor(slot.colour));
        }
    }
}

} // namespace klangor

namespace klangor {

bool NoteAreaWidget::on_rectangle(int x, int y) const {
    for (int slot_number = area_.first_slot; slot_number <= area_.last_slot; ++slot_number) {
        const Tomapaneli& slot = screen_.note_slots[slot_number];
        if (slot.visible && QRect(slot.left, slot.top, slot.width, slot.height).contains(x, y)) {
            return true;
        }
    }
    return false;
}

void NoteAreaWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The press arms a click only off the visible rectangles. A press on a rectangle, then a
    // release, does nothing here.
    click_.press(*event, !on_rectangle(at.x(), at.y()));
}

void NoteAreaWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The release only has to fall inside the widget. A press on empty background and a release on
    // a rectangle still count as a click. on_click_ may be unset, so it is tested first.
    if (click_.release(*event, rect().contains(event->position().toPoint())) && on_click_) {
        on_click_();
    }
}

} // namespace klangor
