#pragma once

#include "core/score.h"
#include "core/settings_controls.h"
#include "core/smiley_board.h"
#include "core/window_scaling.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QScrollBar;

namespace klangor {
class SmileyBoardWidget;
}

namespace klangor::trainer1 {

// Trainer 1's settings panel `Panel1`: colour swatches, tempo and articulation bars, score fields,
// smiley board and the green arrow. It shows the model and forwards input; the window's layout table
// places it and its controls by name. GUI thread only.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    SettingsPanel(int screen_height, SettingsControls& controls, const Score& score, const SmileyBoard& board,
                  std::function<void()> new_exercise, QWidget* parent);

    // The smiley board's size on this screen (design 201 x 193).
    static QSize board_size(int screen_height);

    // Shows the score, the board and whether the green arrow is enabled.
    void refresh(bool new_exercise_enabled);

    QScrollBar* tempo_bar() const { return tempo_bar_; }
    QScrollBar* articulation_bar() const { return articulation_bar_; }
    QPushButton* new_exercise_button() const { return new_exercise_button_; }
    QLineEdit* correct_field() const { return correct_field_; }
    QLineEdit* percentage_field() const { return percentage_field_; }

private:
    QWidget* make_group(const char* name);
    void build_swatches();
    void build_tempo();
    void build_articulation();
    void build_score_and_start(std::function<void()> new_exercise);

    int screen_height_;
    SettingsControls& controls_;
    const Score& score_;
    QScrollBar* tempo_bar_ = nullptr;            // ScrollBar1
    QScrollBar* articulation_bar_ = nullptr;     // ScrollBar2
    QLineEdit* correct_field_ = nullptr;         // Edit1
    QLineEdit* percentage_field_ = nullptr;      // Edit2
    QPushButton* new_exercise_button_ = nullptr; // BitBtn1
    SmileyBoardWidget* board_widget_ = nullptr;  // PaintBox1
};

} // namespace klangor::trainer1
