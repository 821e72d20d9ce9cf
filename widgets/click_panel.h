#pragma once

#include "core/colour.h"

#include <QFrame>
#include <functional>

namespace klangor {

// A plain coloured panel with a raised edge that reports mouse presses (the colour swatches). GUI thread
// only.
class ClickPanel : public QFrame {
    Q_OBJECT
public:
    ClickPanel(Colour colour, std::function<void()> on_click, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> on_click_;
};

} // namespace klangor
