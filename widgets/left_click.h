#pragma once

#include <QMouseEvent>

namespace klangor {

// Tells a click from other mouse input: the left button pressed on the control and released while
// the pointer is still over it. Other buttons and a press dragged off the control are no click.
// GUI thread only.
class LeftClick {
public:
    // A press; `on_target` says whether it landed on the part of the control that takes clicks.
    void press(const QMouseEvent& event, bool on_target) {
        if (event.button() == Qt::LeftButton) {
            armed_ = on_target;
        }
    }

    // A release; true when it completes a click. `inside` says whether the pointer is over the control.
    bool release(const QMouseEvent& event, bool inside) {
        if (event.button() != Qt::LeftButton) {
            return false;
        }
        const bool click = armed_ && inside;
        armed_ = false;
        return click;
    }

private:
    bool armed_ = false;
};

} // namespace klangor
