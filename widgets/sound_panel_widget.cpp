/*
 * Builds the SOUND panel from one of two fixed design layouts, chosen by the SoundPanel's variant,
 * and scales every design rectangle to the real screen height through place. After that the widget
 * only mirrors the SoundPanel: each combo choice, button click and SOUND TEST press or release is
 * forwarded to it, and show_model then repaints the combo, the status line and the panel's
 * visibility from its model. A timer polls the sound output's notice for as long as the widget
 * lives, and it repaints only when the poll reports a change.
 */
#include "widgets/sound_panel_widget.h"

#include "widgets/note_area_widget.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace klangor {
namespace {

// How often the open panel looks whether the sound output's notice changed, ms.
constexpr int k_notice_refresh_ms = 500;

// Chosen by sound_panel_layout for trainer 1 only. The button names become the buttons' object
// names, so a button's object name depends on the variant.
constexpr SoundPanelLayout k_trainer1_layout{
    .panel = {20, 20, 762, 276},
    .memo = {16, 22, 411, 236},
    .combo = {464, 20, 277, 24},
    .status = {465, 56, 276, 24},
    .midi_button = {464, 104, 121, 57},
    .wav_button = {624, 104, 121, 57},
    .sound_test_button = {464, 200, 121, 56},
    .ok_button = {624, 200, 121, 56},
    .image = {518, 65, 19, 21},
    .midi_button_name = "Button9",
    .wav_button_name = "Button8",
    .sound_test_button_name = "Button4",
    .ok_button_name = "Button5",
};

// Every variant other than trainer 1 gets this layout.
constexpr SoundPanelLayout k_trainer2_layout{
    .panel = {16, 12, 765, 284},
    .memo = {16, 14, 420, 256},
    .combo = {463, 16, 265, 24},
    .status = {463, 174, 266, 24},
    .midi_button = {464, 96, 105, 57},
    .wav_button = {616, 96, 113, 57},
    .sound_test_button = {462, 216, 107, 53},
    .ok_button = {616, 216, 115, 52},
    .image = {455, 60, 19, 21},
    .midi_button_name = "Button8",
    .wav_button_name = "Button9",
    .sound_test_button_name = "Button2",
    .ok_button_name = "Button4",
};

// Trailing blanks and the double blank are part of the text as it was written.
constexpr const char* k_memo_lines[] = {
    "WENN KEIN TON ZU HÖREN IST, KANN EIN",
    "EINSTELLUNGSFEHLER IHRES ",
    "SOUND-PROGRAMMES VORLIEGEN. BEIM ",
    "START VERSUCHT KLANGOR  DEN SOG. ",
    "MIDI-MAPPER ZU ÖFFNEN. FINDET ES ",
    "KEINE KORREKTEN EINSTELLUNGEN DER",
    "SOUND-KARTE, HÖREN SIE KEINEN TON.",
    "WÄHLEN SIE IN DIESEM FALLE MIT DEM PFEIL",
    "IM RECHTEN FENSTER DIE INFORMATIONEN",
    "ÜBER DIE MIDI-EINSTELLUNGEN IHRES PC.",
    "PROBIEREN SIE DIE ANGEBOTE DURCH, BIS",
    "DAS ERGEBNIS IHREN ERWARTUNGEN ",
    "ENTSPRICHT.",
    "",
    "BEI LAPTOPS IST ES OFT HILFREICH, DIE",
    "WAV-EINSTELLUNG ZU WÄHLEN.",
    "",
    "VORSICHT: SIE HÖREN AUCH NICHTS, WENN",
    "DIE BOXEN NICHT EINGESCHALTET SIND ODER",
    "DIE LAUTSTÄRKE AUF NULL GEREGELT WURDE.",
};

// Keeps the order. An empty vector gives an empty list.
QStringList to_qstrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) {
        list.append(QString::fromStdString(text));
    }
    return list;
}

} // namespace

const SoundPanelLayout& sound_panel_layout(TrainerVariant variant) {
    return variant == TrainerVariant::trainer1 ? k_trainer1_layout : k_trainer2_layout;
}

// Both variants share the twenty lines. Trainer 2's extra empty entry makes the joined memo text
// end in a newline, because joining 21 lines puts 20 separators between them.
std::vector<std::string> sound_panel_memo_lines(TrainerVariant variant) {
    std::vector<std::string> lines(std::begin(k_memo_lines), std::end(k_memo_lines));
    if (variant == TrainerVariant::trainer2) {
        lines.emplace_back();
    }
    return lines;
}

SoundPanelWidget::SoundPanelWidget(SoundPanel& sound_panel, int screen_height, QWidget* parent)
    : QWidget(parent), sound_panel_(sound_panel), screen_height_(screen_height) {
    const SoundPanelLayout& layout = sound_panel_layout(sound_panel_.variant());
    setObjectName(QStringLiteral("Panel7"));
    // Without auto-fill, the silver Window colour set below would not be painted behind the
    // controls.
    setAutoFillBackground(true);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, to_qcolor(colours::silver));
    setPalette(silver);
    place(*this, layout.panel);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo2"));
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setPlainText(to_qstrings(sound_panel_memo_lines(sound_panel_.variant())).join(QLatin1Char('\n')));
    place(*memo_, layout.memo);

    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("ComboBox1"));
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert); // typed text never becomes an entry
    place(*combo_, layout.combo);

    status_ = new QLineEdit(this);
    status_->setObjectName(QStringLiteral("Edit3"));
    status_->setReadOnly(true);
    place(*status_, layout.status);

    // Creates each button as a child of the panel, names it from the layout and places it scaled.
    // The returned pointer stays owned by the panel.
    const auto make_button = [this](const char* name, const QString& caption, const Rect& design) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        place(*button, design);
        return button;
    };
    midi_button_ = make_button(layout.midi_button_name, QStringLiteral("MIDI"), layout.midi_button);
    wav_button_ = make_button(layout.wav_button_name, QStringLiteral("WAV"), layout.wav_button);
    sound_test_ =
        make_button(layout.sound_test_button_name, QStringLiteral("SOUND TEST"), layout.sound_test_button);
    ok_button_ = make_button(layout.ok_button_name, QStringLiteral("OK"), layout.ok_button);

    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("Image4"));
    place(*image_, layout.image);
    image_->hide();

    // activated: only an entry chosen from the list, never text typed into the box.
    connect(combo_, &QComboBox::activated, this, &SoundPanelWidget::choose_device);
    connect(midi_button_, &QPushButton::clicked, this, &SoundPanelWidget::click_midi);
    connect(wav_button_, &QPushButton::clicked, this, &SoundPanelWidget::click_wav);
    connect(ok_button_, &QPushButton::clicked, this, &SoundPanelWidget::click_ok);
    // SOUND TEST is watched through the event filter rather than its clicked signal, so press and
    // release reach the SoundPanel as separate steps.
    sound_test_->installEventFilter(this);

    // The sound card opens, and comes back after its server went away, in the background: while the
    // panel is open, its status line follows.
    auto* notice_timer = new QTimer(this);
    // The timer is a child of the panel, so polling ends with it. A notice that did not change
    // costs no repaint.
    connect(notice_timer, &QTimer::timeout, this, [this] {
        if (sound_panel_.refresh_audio_notice()) {
            show_model();
        }
    });
    notice_timer->start(k_notice_refresh_ms);

    // The first paint also decides from model.visible whether the panel starts visible.
    show_model();
}

// Scales the design rectangle by the screen height, then uses the result as left, top, width and
// height.
void SoundPanelWidget::place(QWidget& widget, const Rect& design) const {
    const Rect scaled = scale_rect(design, screen_height_);
    widget.setGeometry(scaled.left, scaled.top, scaled.width, scaled.height);
}

// Forwards to the SoundPanel, then repaints, which also applies the model's visibility. Only
// trainer 2 then raises the panel above its sibling widgets.
void SoundPanelWidget::hae_midilaitteet() {
    sound_panel_.hae_midilaitteet();
    show_model();
    if (sound_panel_.variant() == TrainerVariant::trainer2) {
        raise();
    }
}

// Refills the combo only when its entries differ from the model's list, so a repaint with an
// unchanged list leaves the entries alone. Clearing an editable box also empties its text, which
// is why the text is set only afterwards.
void SoundPanelWidget::show_model() {
    const SoundPanelModel& model = sound_panel_.panel();
    const QStringList items = to_qstrings(model.combo_items);
    QStringList shown;
    for (int index = 0; index < combo_->count(); ++index) {
        shown.append(combo_->itemText(index));
    }
    if (shown != items) {
        combo_->clear();
        combo_->addItems(items);
    }
    // No entry is marked as current: the box only shows the device's name, as typed text would.
    combo_->setCurrentIndex(-1);
    combo_->setEditText(QString::fromStdString(model.combo_text));
    status_->setText(QString::fromStdString(model.edit3_text));
    // Visibility comes only from the model, so showing or hiding the panel goes through the
    // SoundPanel.
    setVisible(model.visible);
}

bool SoundPanelWidget::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other object this widget watches go to the default handling.
    if (watched != sound_test_) {
        return QWidget::eventFilter(watched, event);
    }
    // A double click arrives as press, release, press, double-click, release: the double-click
    // event is not a press of its own.
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) {
        // Every other event on the button, such as hover or a key press, goes on unchanged.
        return false;
    }
    // Each press is forwarded once, whichever mouse button caused it, and so is each release.
    if (press) {
        sound_panel_.sound_test_press();
    } else {
        sound_panel_.sound_test_release();
    }
    // The left button still reaches the button so it shows itself pressed; the others, which a
    // push button ignores, end here instead of travelling on to the window.
    return static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
}

// index is the entry's position in the model's list, because show_model fills the combo from
// model.combo_items in order.
void SoundPanelWidget::choose_device(int index) {
    sound_panel_.ComboBox1Change(index);
    show_model();
}

// Each click handler forwards to the SoundPanel and then repaints from its model, since the widget
// keeps no copy of it.
void SoundPanelWidget::click_midi() {
    sound_panel_.midi_button_click();
    show_model();
}

void SoundPanelWidget::click_wav() {
    sound_panel_.wav_button_click();
    show_model();
}

// Whether the panel closes after OK is decided by the model's visible flag, which show_model
// applies.
void SoundPanelWidget::click_ok() {
    sound_panel_.ok_button_click();
    show_model();
}

} // namespace klangor
