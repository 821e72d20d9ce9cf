/*
 * Builds a lime panel of labels and an OK button from an AboutPanelContent and keeps it up until
 * OK hides it. The constructor creates each label as a direct child; fit_labels_to_text later
 * widens them, once the caller has placed them. When the OK button takes the focus, eventFilter
 * swallows arrow keys on it and keyPressEvent accepts keys that reach the panel, so they stop
 * there. ok_click hides the panel and hands the focus to the window only if the focus was inside
 * the panel.
 */
#include "widgets/about_panel.h"

#include "core/colour.h"
#include "widgets/design_layout.h"
#include "widgets/note_area_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace klangor {

AboutPanel::AboutPanel(const AboutPanelContent& content, int screen_height, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(content.panel_name));
    setAutoFillBackground(true);
    QPalette lime = palette();
    lime.setColor(QPalette::Window, to_qcolor(colours::lime));
    setPalette(lime);

    // Labels are not kept in a member; fit_labels_to_text finds them again as direct children, so
    // they must stay direct children of the panel.
    for (const AboutLabel& text : content.labels) {
        auto* label = new QLabel(QString::fromStdString(text.text), this);
        label->setObjectName(QString::fromLatin1(text.name));
        // A design height of 0 or less keeps the inherited font.
        if (text.design_pixels > 0) {
            label->setFont(design_font(text.design_pixels, screen_height));
        }
        label->setAlignment(text.centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    }
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QString::fromLatin1(content.ok_name));
    if (content.ok_takes_focus) {
        ok_button_->setAutoDefault(true); // Enter presses a focused button, as on a dialog
        ok_button_->setFocus();
        // The filter is installed only on this path, since a button with NoFocus never receives
        // key presses.
        ok_button_->installEventFilter(this);
    } else {
        ok_button_->setFocusPolicy(Qt::NoFocus);
    }
    connect(ok_button_, &QPushButton::clicked, this, &AboutPanel::ok_click);
}

void AboutPanel::ok_click() {
    // Read before hide(), which moves the focus off the panel's children; the window's own focus
    // widget also counts when the application has none.
    const bool had_focus = isAncestorOf(QApplication::focusWidget()) || isAncestorOf(window()->focusWidget());
    hide();
    if (had_focus) {
        // A mouse click on OK while the focus sits elsewhere leaves the focus where it is.
        window()->setFocus();
    }
}

void AboutPanel::fit_labels_to_text() {
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QRect placed = label->geometry();
        // Capped at the panel's width, so width() - wanted below is never negative and the clamp's
        // bounds stay ordered.
        const int wanted = std::min(width(), label->sizeHint().width());
        if (wanted <= placed.width()) {
            continue;
        }
        const bool centred = (label->alignment() & Qt::AlignHCenter) != 0;
        // Keeps the centre: placed at x 100, width 80 gives centre 139, so for wanted 140 the left
        // is 139 + 1 - 70 = 70.
        const int left = centred ? placed.center().x() + 1 - wanted / 2 : placed.left();
        // In a 300-wide panel the left may range from 0 to 160, so 70 stands; the top and height
        // are kept.
        label->setGeometry(std::clamp(left, 0, width() - wanted), placed.top(), wanted, placed.height());
    }
}

void AboutPanel::keyPressEvent(QKeyEvent* event) {
    // Accepting stops the key from travelling up to the parent window.
    event->accept();
}

bool AboutPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ok_button_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Returning true eats the arrow key before the button's focus navigation sees it.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace klangor
