#pragma once

#include "core/colour.h"
#include "widgets/left_click.h"

#include <QFrame>
#include <functional>

namespace klangor {

// A plain coloured panel with a raised edge that reports left clicks (the colour swatches). GUI thread
// only.
class ClickPanel : public QFrame {
    Q_OBJECT
public:
    ClickPanel(Colour colour, std::function<void()> on_click, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> on_click_;
    LeftClick click_;
};

} // namespace klangor
