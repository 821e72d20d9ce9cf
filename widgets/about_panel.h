#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPushButton;

namespace klangor {

// One label of the about panel.
struct AboutLabel {
    const char* name;
    std::string text;
    int design_pixels = 0; // font height on a 600-pixel screen; 0 keeps the window's font
    bool centred = false;
};

// What a program's about panel holds; its places come from the program's layout table.
struct AboutPanelContent {
    const char* panel_name; // klangor1: Panel8
    std::vector<AboutLabel> labels;
    const char* ok_name;        // klangor1: Button6
    bool ok_takes_focus = true; // klangor1: Enter closes the panel first
};

// The lime about panel, shown from start-up until its OK button is pressed; nothing shows it again.
// GUI thread only.
class AboutPanel : public QWidget {
    Q_OBJECT
public:
    AboutPanel(const AboutPanelContent& content, int screen_height, QWidget* parent);

    // OK: hides the panel; the keys go to the window from now on.
    void ok_click();

    // Widens each label that its text does not fit, around its centre when centred, to the right
    // otherwise, within the panel: the design's labels size themselves to their text. Call after
    // the labels have been placed.
    void fit_labels_to_text();

    QPushButton* ok_button() const { return ok_button_; }

protected:
    // While the OK button holds the focus, keys stop here instead of reaching the window's exercise.
    void keyPressEvent(QKeyEvent* event) override;
    // Arrow keys would move the focus off the button to the window, which starts an exercise.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* ok_button_ = nullptr;
};

} // namespace klangor
