#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace klangor {

// One read-only help memo and the lines it holds.
struct HelpMemo {
    const char* name;
    std::vector<std::string> lines;
};

// What a program's help panel holds; its places come from the program's layout table.
struct HelpPanelContent {
    const char* panel_name;              // klangor1: Panel6
    std::vector<HelpMemo> memos;         // bottom to top: of several shown, the last is seen
    const char* ok_name;                 // klangor1: Button3
    std::size_t ok_after_memo = 0;       // the OK button is made after this many memos
    bool bring_to_front_on_show = false; // klangor2 lays its help over the other panels
};

// The silver help panel: hidden until a help item shows it with one of its memos; OK hides the panel
// and every memo. The exercise goes on underneath. GUI thread only.
class HelpPanel : public QWidget {
    Q_OBJECT
public:
    HelpPanel(HelpPanelContent content, QWidget* parent);

    // Shows the panel, then memo `index` (in the order of the content).
    void show_memo(std::size_t index);
    // OK: hides the panel and all memos; the keys go to the window again.
    void ok_click();

    QPlainTextEdit* memo(std::size_t index) const { return memos_.at(index); }
    QPushButton* ok_button() const { return ok_button_; }

private:
    bool bring_to_front_on_show_;
    std::vector<QPlainTextEdit*> memos_;
    QPushButton* ok_button_ = nullptr;
};

} // namespace klangor
