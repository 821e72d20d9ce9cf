#pragma once

#include "core/score.h"
#include "core/smiley_board.h"
#include "widgets/design_layout.h"

#include <QWidget>

#include <array>
#include <functional>
#include <span>

class QLineEdit;
class QPushButton;
class QScrollBar;

namespace klangor {

class SettingsControls;
class SmileyBoardWidget;

// The names a trainer gives the settings panel's controls, and the layout table that places them.
struct SettingsPanelDesign {
    const char* panel_name;                  // klangor1: Panel1, klangor2: Panel13
    std::array<const char*, 4> swatch_names; // navy, purple, green, orange
    const char* articulation_group;          // klangor1: GroupBox3, klangor2: GroupBox4
    const char* board_group;                 // the smiley board's group box; null: on the panel itself
    const char* score_group;                 // the score fields' and arrow's group box; null: the panel
    const char* correct_field_name;          // the upper score box: the count
    const char* percentage_field_name;       // the lower score box: the percentage
    const char* arrow_name;                  // the green arrow
    int tempo_step;                          // the tempo bar's small and large step
    std::span<const ControlPlace> layout;    // the window's layout table
};

// The settings panel below the exercise area: colour swatches, tempo and articulation bars, score
// boxes, smiley board and the green arrow. It shows the model and forwards input; the window's layout
// table places it and its controls by name. GUI thread only.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    SettingsPanel(const SettingsPanelDesign& design, int screen_height, SettingsControls& controls,
                  const Score& score, const SmileyBoard& board, std::function<void()> new_exercise,
                  QWidget* parent);

    // The smiley board's size on this screen, from the layout table's PaintBox1.
    static QSize board_size(std::span<const ControlPlace> layout, int screen_height);

    // Shows the score, the board and whether the green arrow is enabled.
    void refresh(bool new_exercise_enabled);

    QScrollBar* tempo_bar() const { return tempo_bar_; }
    QScrollBar* articulation_bar() const { return articulation_bar_; }
    QPushButton* new_exercise_button() const { return new_exercise_button_; }
    QLineEdit* correct_field() const { return correct_field_; }
    QLineEdit* percentage_field() const { return percentage_field_; }
    // Where the score boxes and the arrow lie; a trainer may add its own controls there.
    QWidget* score_area() const { return score_area_; }

private:
    QWidget* make_group(const char* name);
    void build_swatches();
    void build_tempo();
    void build_articulation();
    void build_score_and_start(std::function<void()> new_exercise);

    const SettingsPanelDesign& design_;
    int screen_height_;
    SettingsControls& controls_;
    const Score& score_;
    QScrollBar* tempo_bar_ = nullptr;            // ScrollBar1
    QScrollBar* articulation_bar_ = nullptr;     // ScrollBar2
    QLineEdit* correct_field_ = nullptr;         // the count
    QLineEdit* percentage_field_ = nullptr;      // the percentage
    QPushButton* new_exercise_button_ = nullptr; // the green arrow
    QWidget* score_area_ = nullptr;
    SmileyBoardWidget* board_widget_ = nullptr; // PaintBox1
};

} // namespace klangor
