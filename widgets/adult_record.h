#pragma once

#include "widgets/record_controller.h"
#include "widgets/window_services.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenuBar;
class QWidget;

namespace klangor {

class AdultMenu;
class SharedRecordMenu;
class SoundPanelWidget;

// The adults' record as a trainer window shows it: the ERWACHSENE menu wired to the record's controller,
// the record's notices, the end-of-session screen and the caption. The decisions are the controller's.
// Owned by the window; GUI thread only.
class AdultRecord : public QObject {
public:
    // What of the window the menu and the notices use. Only referred to, as the controller's parts are.
    struct Parts {
        QWidget& window; // the notices' parent and the caption's owner
        RecordController& controller;
        const WindowServices& services; // the clock, the pump and the latency test's key times
        std::function<bool()> pattern_playing;
    };

    // Shows what `parts.controller` decides from now on.
    explicit AdultRecord(Parts parts);
    // The controller shows nothing through this object any more.
    ~AdultRecord() override;
    AdultRecord(const AdultRecord&) = delete;
    AdultRecord& operator=(const AdultRecord&) = delete;

    // Null until add_menu().
    AdultMenu* menu() const { return menu_; }

    // Adds ERWACHSENE to the bar; a new compensation is shown on `sound_panel`.
    void add_menu(QMenuBar& bar, SoundPanelWidget& sound_panel);
    // The menu does not even open while a pattern plays, so it cannot take the keyboard.
    void refresh();

private:
    void show_end_screen(int exercises, int correct);
    void show_record_notice(const QString& text);

    Parts parts_;
    SoundPanelWidget* sound_panel_ = nullptr;
    AdultMenu* menu_ = nullptr;              // ERWACHSENE
    QPointer<SharedRecordMenu> shared_menu_; // its status line and dialog; null without a record
};

} // namespace klangor
