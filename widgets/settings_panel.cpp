/*
 * Builds the silver settings panel from a design record. Every control gets an object name from
 * the design so the window's layout table can place it, and each input is wired straight to
 * SettingsControls or to the new-exercise callback. The constructor builds the board, swatches,
 * tempo bar, articulation bar and score area in that order. refresh later copies the Score texts
 * into the read-only boxes and repaints the board. The design, controls and score are held by
 * reference, so they must outlive the panel.
 */
#include "widgets/settings_panel.h"

#include "core/settings_controls.h"
#include "widgets/click_panel.h"
#include "widgets/pictures.h"
#include "widgets/smiley_board_widget.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace klangor {
namespace {

// Creates a named image label in parent. Scaled contents let the layout table's size decide how
// large the picture appears.
QLabel* picture(const char* name, const QPixmap& pixmap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(pixmap);
    label->setScaledContents(true); // stretched to its place
    return label;
}

} // namespace

SettingsPanel::SettingsPanel(const SettingsPanelDesign& design, int screen_height, SettingsControls& controls,
                             const Score& score, const SmileyBoard& board, std::function<void()> new_exercise,
                             QWidget* parent)
    : QWidget(parent), design_(design), screen_height_(screen_height), controls_(controls), score_(score) {
    setObjectName(QString::fromLatin1(design_.panel_name));
    setAutoFillBackground(true);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);

    // Without a board group in the design, the board sits directly on the panel.
    QWidget* board_parent = design_.board_group != nullptr ? make_group(design_.board_group) : this;
    board_widget_ = new SmileyBoardWidget(board, board_parent);
    board_widget_->setObjectName(QStringLiteral("PaintBox1"));
    build_swatches();
    build_tempo();
    build_articulation();
    build_score_and_start(std::move(new_exercise));
}

// Static, so it can be called without a panel: looks up PaintBox1's rectangle in the layout table
// and scales it to the screen height.
QSize SettingsPanel::board_size(std::span<const ControlPlace> layout, int screen_height) {
    const Rect scaled = scale_rect(design_bounds(layout, "PaintBox1"), screen_height);
    return {scaled.width, scaled.height};
}

QWidget* SettingsPanel::make_group(const char* name) {
    auto* group = new QGroupBox(this);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

void SettingsPanel::build_swatches() {
    QWidget* group = make_group("GroupBox1");
    // Swatch i chooses scheme i, so the order of colour_schemes must match the SchemeId values.
    // swatch_names.at(i) throws if there are more schemes than its four names.
    for (std::size_t i = 0; i < colour_schemes.size(); ++i) {
        const auto scheme = static_cast<SchemeId>(i);
        auto* swatch = new ClickPanel(
            colour_schemes.at(i).swatch, [this, scheme] { controls_.choose_scheme(scheme); }, group);
        swatch->setObjectName(QString::fromLatin1(design_.swatch_names.at(i)));
    }
}

void SettingsPanel::build_tempo() {
    QWidget* group = make_group("GroupBox2");
    picture("Image1", pictures::snail(), group);
    picture("Image2", pictures::hare(), group);
    tempo_bar_ = new QScrollBar(Qt::Horizontal, group);
    tempo_bar_->setObjectName(QStringLiteral("ScrollBar1"));
    tempo_bar_->setRange(SettingsControls::k_tempo_min, SettingsControls::k_tempo_max);
    // Equal single and page steps make an arrow click and a click in the trough move the tempo by
    // the same amount.
    tempo_bar_->setSingleStep(design_.tempo_step);
    tempo_bar_->setPageStep(design_.tempo_step);
    tempo_bar_->setValue(1000); // the start position runs no change handler
    // Without focus, keys go to the exercise instead of moving the bar.
    tempo_bar_->setFocusPolicy(Qt::NoFocus);
    // Connected only after the start value is set, so each later move, by the user or by code,
    // reaches ScrollBar1Change.
    connect(tempo_bar_, &QScrollBar::valueChanged, this,
            [this](int position) { controls_.ScrollBar1Change(position); });
}

void SettingsPanel::build_articulation() {
    QWidget* group = make_group(design_.articulation_group);
    picture("Image3", pictures::blue_bars(), group);
    articulation_bar_ = new QScrollBar(Qt::Horizontal, group);
    articulation_bar_->setObjectName(QStringLiteral("ScrollBar2"));
    articulation_bar_->setRange(SettingsControls::k_articulation_min, SettingsControls::k_articulation_max);
    articulation_bar_->setSingleStep(1);
    articulation_bar_->setPageStep(1);
    // As with the tempo bar, this is set before the connection, so the start position reaches no
    // handler.
    articulation_bar_->setValue(55);
    articulation_bar_->setFocusPolicy(Qt::NoFocus);
    connect(articulation_bar_, &QScrollBar::valueChanged, this,
            [this](int position) { controls_.ScrollBar2Change(position); });
}

void SettingsPanel::build_score_and_start(std::function<void()> new_exercise) {
    // The score boxes and the arrow go into the score group when the design names one, otherwise
    // onto the panel. make_field reads score_area_ when it is called, so score_area_ must be set
    // first.
    score_area_ = design_.score_group != nullptr ? make_group(design_.score_group) : this;
    auto make_field = [this](const char* name) {
        auto* field = new QLineEdit(score_area_);
        field->setObjectName(QString::fromLatin1(name));
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
        return field;
    };
    correct_field_ = make_field(design_.correct_field_name);
    percentage_field_ = make_field(design_.percentage_field_name);

    new_exercise_button_ = new QPushButton(score_area_);
    new_exercise_button_->setObjectName(QString::fromLatin1(design_.arrow_name));
    new_exercise_button_->setFocusPolicy(Qt::NoFocus);
    const QPixmap arrow = pictures::green_arrow();
    new_exercise_button_->setIcon(arrow);
    // The arrow icon's pixel size is scaled to the screen height, like the layout table's places.
    new_exercise_button_->setIconSize(
        QSize(scale_edge(arrow.width(), screen_height_), scale_edge(arrow.height(), screen_height_)));
    connect(new_exercise_button_, &QPushButton::clicked, this,
            [new_exercise = std::move(new_exercise)] { new_exercise(); });
}

void SettingsPanel::refresh(bool new_exercise_enabled) {
    // Only displays the texts Score has already formatted; nothing is computed here. update()
    // schedules a repaint of the board instead of drawing at once.
    correct_field_->setText(QString::fromStdString(score_.correct_text));
    percentage_field_->setText(QString::fromStdString(score_.percentage_text));
    new_exercise_button_->setEnabled(new_exercise_enabled);
    board_widget_->update();
}

} // namespace klangor
