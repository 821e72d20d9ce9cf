#include "widgets/smiley_board_widget.h"

#include "widgets/pictures.h"

#include <QPainter>

namespace klangor {

SmileyBoardWidget::SmileyBoardWidget(const SmileyBoard& board, QWidget* parent)
    : QWidget(parent), board_(board), smiley_(pictures::smiley()) {}

void SmileyBoardWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    for (const SmileyBoard::Position& at : board_.smileys()) {
        painter.drawPixmap(at.x, at.y, smiley_); // unscaled, as the board counts in bitmap pixels
    }
}

} // namespace klangor
