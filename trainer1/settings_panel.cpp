/*
 * Builds trainer 1's settings panel. Every control is placed at design coordinates scaled to the
 * screen height. Changes on the bars and swatches go straight to SettingsControls, and the arrow
 * button calls the callback it was given. The panel only reads Score and the smiley board. refresh
 * copies the score texts into the read-only fields, sets whether the arrow is enabled and repaints
 * the board. No bar, field or button takes keyboard focus.
 */
#include "trainer1/settings_panel.h"

#include "widgets/click_panel.h"
#include "widgets/pictures.h"
#include "widgets/scaled_geometry.h"
#include "widgets/smiley_board_widget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace klangor::trainer1 {
namespace {

// Design rectangles in panel coordinates, before scaling; board_size scales k_board the same way.
constexpr Rect k_board{320, 16, 201, 193};
constexpr Rect k_swatch_group{20, 10, 281, 81};
constexpr Rect k_tempo_group{20, 96, 281, 115};
constexpr Rect k_articulation_group{540, 96, 201, 115};

// The caller places the label; its parent owns it.
QLabel* picture(const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setScaledContents(true); // stretched to its place
    return label;
}

} // namespace

SettingsPanel::SettingsPanel(int screen_height, SettingsControls& controls, const Score& score,
                             const SmileyBoard& board, std::function<void()> new_exercise, QWidget* parent)
    : QWidget(parent), screen_height_(screen_height), controls_(controls), score_(score) {
    // Fills the panel with silver behind all its controls.
    setAutoFillBackground(true);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);

    board_widget_ = new SmileyBoardWidget(board, this);
    place(*board_widget_, k_board);
    build_swatches();
    build_tempo();
    build_articulation();
    build_score_and_start(std::move(new_exercise));
}

QSize SettingsPanel::board_size(int screen_height) {
    const Rect scaled = scale_rect(k_board, screen_height);
    return {scaled.width, scaled.height};
}

void SettingsPanel::place(QWidget& widget, const Rect& design) const {
    place_scaled(widget, design, screen_height_);
}

QWidget* SettingsPanel::make_group(const Rect& design) {
    auto* group = new QGroupBox(this);
    place(*group, design);
    return group;
}

void SettingsPanel::build_swatches() {
    QWidget* group = make_group(k_swatch_group); // GroupBox1
    // Design x positions, 70 apart. The loop runs over colour_schemes, so this array needs at
    // least as many entries.
    const int lefts[] = {10, 80, 150, 220};      // Panel2 .. Panel5
    for (std::size_t i = 0; i < colour_schemes.size(); ++i) {
        // The scheme is captured by value, so each swatch chooses its own scheme.
        const auto scheme = static_cast<SchemeId>(i);
        auto* swatch = new ClickPanel(
            colour_schemes.at(i).swatch, [this, scheme] { controls_.choose_scheme(scheme); }, group);
        // Coordinates are relative to the group box and scaled like every other rectangle.
        place_scaled(*swatch, Rect{lefts[i], 20, 51, 51}, screen_height_);
    }
}

void SettingsPanel::build_tempo() {
    QWidget* group = make_group(k_tempo_group); // GroupBox2
    auto place_in = [this](QWidget& widget, const Rect& design) {
        place_scaled(widget, design, screen_height_);
    };
    place_in(*picture(pictures::snail(), group), Rect{25, 26, 61, 36}); // Image1
    place_in(*picture(pictures::hare(), group), Rect{185, 17, 75, 46}); // Image2
    tempo_bar_ = new QScrollBar(Qt::Horizontal, group);
    // Both limits come from SettingsControls, so the bar cannot send a tempo outside them.
    tempo_bar_->setRange(SettingsControls::k_tempo_min, SettingsControls::k_tempo_max);
    tempo_bar_->setSingleStep(10);
    tempo_bar_->setPageStep(10);
    tempo_bar_->setValue(1000); // the start position runs no change handler
    tempo_bar_->setFocusPolicy(Qt::NoFocus);
    place_in(*tempo_bar_, Rect{21, 70, 241, 31});
    // Connected only after the start value is set, so the change handler first runs on a user
    // change.
    connect(tempo_bar_, &QScrollBar::valueChanged, this,
            [this](int position) { controls_.ScrollBar1Change(position); });
}

void SettingsPanel::build_articulation() {
    QWidget* group = make_group(k_articulation_group); // GroupBox3
    auto place_in = [this](QWidget& widget, const Rect& design) {
        place_scaled(widget, design, screen_height_);
    };
    place_in(*picture(pictures::blue_bars(), group), Rect{25, 21, 156, 36}); // Image3
    articulation_bar_ = new QScrollBar(Qt::Horizontal, group);
    // One step per click or page, so every articulation value in the range is reachable.
    articulation_bar_->setRange(SettingsControls::k_articulation_min, SettingsControls::k_articulation_max);
    articulation_bar_->setSingleStep(1);
    articulation_bar_->setPageStep(1);
    articulation_bar_->setValue(55);
    articulation_bar_->setFocusPolicy(Qt::NoFocus);
    place_in(*articulation_bar_, Rect{20, 70, 161, 31});
    // Like the tempo bar, connected after its start value of 55 is set.
    connect(articulation_bar_, &QScrollBar::valueChanged, this,
            [this](int position) { controls_.ScrollBar2Change(position); });
}

void SettingsPanel::build_score_and_start(std::function<void()> new_exercise) {
    auto make_field = [this](const Rect& design) {
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
        place(*field, design);
        return field;
    };
    correct_field_ = make_field(Rect{540, 20, 101, 31});    // Edit1
    percentage_field_ = make_field(Rect{540, 60, 101, 31}); // Edit2

    new_exercise_button_ = new QPushButton(this); // BitBtn1
    new_exercise_button_->setFocusPolicy(Qt::NoFocus);
    place(*new_exercise_button_, Rect{652, 19, 87, 73});
    const QPixmap arrow = pictures::green_arrow();
    new_exercise_button_->setIcon(arrow);
    // The icon scales with the screen height against 600. A 40 x 40 arrow at height 900 becomes 60
    // x 60.
    new_exercise_button_->setIconSize(arrow.size() * screen_height_ / 600);
    connect(new_exercise_button_, &QPushButton::clicked, this,
            [new_exercise = std::move(new_exercise)] { new_exercise(); });
}

// Reads the texts the Score currently holds, so it must be called after the score changes.
void SettingsPanel::refresh(bool new_exercise_enabled) {
    correct_field_->setText(QString::fromStdString(score_.correct_text));
    percentage_field_->setText(QString::fromStdString(score_.percentage_text));
    new_exercise_button_->setEnabled(new_exercise_enabled);
    board_widget_->update();
}

} // namespace klangor::trainer1
