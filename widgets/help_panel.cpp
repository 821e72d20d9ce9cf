/*
 * Builds the silver help panel with its read-only memos and OK button, and switches them on and
 * off. All of them start hidden. The constructor creates the children in layout order, so Qt's
 * sibling stacking puts later memos above earlier ones. show_memo shows the panel and one memo,
 * and ok_click hides everything and hands the focus back to the window when it was inside the
 * panel.
 */
#include "widgets/help_panel.h"

#include "core/colour.h"
#include "widgets/note_area_widget.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

namespace klangor {
namespace {

// Joins the lines with newlines into one text. The vertical scroll bar stays visible even for
// short texts, and the memo starts hidden until show_memo.
QPlainTextEdit* make_memo(const HelpMemo& content, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(content.name));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStringList lines;
    for (const std::string& line : content.lines) {
        lines.append(QString::fromStdString(line));
    }
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    memo->hide();
    return memo;
}

} // namespace

HelpPanel::HelpPanel(HelpPanelContent content, QWidget* parent)
    : QWidget(parent), bring_to_front_on_show_(content.bring_to_front_on_show) {
    setObjectName(QString::fromLatin1(content.panel_name));
    setAutoFillBackground(true);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, to_qcolor(colours::silver));
    setPalette(silver);

    // Made in the order of the layout, so later memos lie on top of earlier ones.
    for (std::size_t i = 0; i <= content.memos.size(); ++i) {
        // The loop runs up to memos.size() inclusive, so an ok_after_memo equal to the memo count
        // still makes the button, last and on top. With two memos and ok_after_memo 1, the order
        // is memo 0, OK, memo 1.
        if (i == content.ok_after_memo) {
            ok_button_ = new QPushButton(QStringLiteral("OK"), this);
            ok_button_->setObjectName(QString::fromLatin1(content.ok_name));
            connect(ok_button_, &QPushButton::clicked, this, &HelpPanel::ok_click);
        }
        if (i < content.memos.size()) {
            memos_.push_back(make_memo(content.memos[i], this));
        }
    }
    hide();
}

void HelpPanel::show_memo(std::size_t index) {
    show();
    if (bring_to_front_on_show_) {
        raise();
    }
    // at() throws std::out_of_range for a bad index, but only after the panel has already been
    // shown.
    memos_.at(index)->show();
}

void HelpPanel::ok_click() {
    // The focus is read before hide(). Both the application's and the window's focus widget are
    // checked.
    const bool had_focus = isAncestorOf(QApplication::focusWidget()) || isAncestorOf(window()->focusWidget());
    hide();
    for (QPlainTextEdit* memo : memos_) {
        memo->hide();
    }
    if (had_focus) {
        window()->setFocus(); // the exercise's keys go to the window, not to a hidden button
    }
}

} // namespace klangor
