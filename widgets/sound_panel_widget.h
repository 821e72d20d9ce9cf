#pragma once

#include "core/window_scaling.h"
#include "sound/sound_panel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace klangor {

// Design rectangles (600-pixel screen) of the SOUND panel in its window, and of its controls in the panel.
struct SoundPanelLayout {
    Rect panel;             // Panel7
    Rect memo;              // Memo2
    Rect combo;             // ComboBox1
    Rect status;            // Edit3
    Rect midi_button;       // caption "MIDI"
    Rect wav_button;        // caption "WAV"
    Rect sound_test_button; // caption "SOUND TEST"
    Rect ok_button;         // caption "OK"
    Rect image;             // Image4, never shown
    const char* midi_button_name;
    const char* wav_button_name;
    const char* sound_test_button_name;
    const char* ok_button_name;
};

const SoundPanelLayout& sound_panel_layout(TrainerVariant variant);

// The help text of Memo2, one entry per line; trainer 2 ends with one more empty line.
std::vector<std::string> sound_panel_memo_lines(TrainerVariant variant);

// The SOUND panel Panel7: paints the SoundPanel's model and forwards the panel's input to it.
// Holds no state of its own; hidden until the menu "SOUND" calls hae_midilaitteet. GUI thread only.
class SoundPanelWidget : public QWidget {
    Q_OBJECT
public:
    // Places itself and its controls in `parent` for a screen `screen_height` pixels high.
    SoundPanelWidget(SoundPanel& sound_panel, int screen_height, QWidget* parent);

    // The menu "SOUND": rebuilds the device list and shows the panel (trainer 2: in front).
    void hae_midilaitteet();
    // Paints the model again; call after something else changed it.
    void show_model();

protected:
    // SOUND TEST reacts to press and release of any mouse button, not only to a left click.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget& widget, const Rect& design) const;
    void choose_device(int index);
    void click_midi();
    void click_wav();
    void click_ok();

    SoundPanel& sound_panel_;
    int screen_height_;
    QPlainTextEdit* memo_ = nullptr;     // Memo2
    QComboBox* combo_ = nullptr;         // ComboBox1
    QLineEdit* status_ = nullptr;        // Edit3
    QPushButton* midi_button_ = nullptr; // Button9 (trainer 1) / Button8 (trainer 2)
    QPushButton* wav_button_ = nullptr;  // Button8 / Button9
    QPushButton* sound_test_ = nullptr;  // Button4 / Button2
    QPushButton* ok_button_ = nullptr;   // Button5 / Button4
    QLabel* image_ = nullptr;            // Image4
};

} // namespace klangor
