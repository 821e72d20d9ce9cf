#pragma once

#include "core/smiley_board.h"

#include <QPixmap>
#include <QWidget>

namespace klangor {

// Paints the smiley board: silver, with a smiley at every place the board holds. GUI thread only.
class SmileyBoardWidget : public QWidget {
    Q_OBJECT
public:
    SmileyBoardWidget(const SmileyBoard& board, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SmileyBoard& board_;
    QPixmap smiley_;
};

} // namespace klangor
