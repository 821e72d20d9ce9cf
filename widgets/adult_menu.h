#pragma once

#include "platform/event_pump.h"
#include "widgets/latency_test_dialog.h"
#include "widgets/record_controller.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace klangor {

class Clock;
class SessionRecorder;
class TrainingRecord;

// What a program's window hands to its ERWACHSENE menu. Every callback may be left empty.
struct AdultMenuServices {
    SessionRecorder* recorder = nullptr; // the window's; gives the record and the chosen child
    const Clock* clock = nullptr;        // the program's millisecond clock
    EventPump* pump = nullptr;           // the program's event pump: the latency test's timer runs on it
    // True while a pattern plays: the items then do nothing, so nothing takes the focus from the exercise.
    std::function<bool()> pattern_playing;
    // The chosen child changed; the window shows caption_with_child() as its caption.
    std::function<void(const QString& child_name)> child_changed;
    // The latency test's clicks and key times (see LatencyTestDialog).
    LatencyTestDialog::ClickPlayer play_click;
    LatencyTestDialog::KeyTime key_time;
    // The name of the output in use; the compensation is stored per output.
    std::function<QString()> output_device;
    // A new compensation (ms) for the output in use, already stored; apply it and show it on SOUND.
    std::function<void(std::int32_t compensation_ms)> compensation_changed;
    // Asks where to write the CSV file; defaults to a save dialog. Empty: cancelled.
    std::function<QString(const QString& suggested_path)> choose_export_file;
    // The chosen child's plan was saved; the program applies it from the next exercise on.
    std::function<void()> plan_changed;
    // Asks where to write the PDF report; defaults to a save dialog. Empty: cancelled.
    std::function<QString(const QString& suggested_path)> choose_report_file;
};

// The menu "ERWACHSENE" with "KIND WÄHLEN …", "ÜBUNGSPLAN …", "VERLAUF …", "BERICHT ALS PDF …",
// "LATENZTEST …", "DATEN EXPORTIEREN …" and "DATEN LÖSCHEN …". It is for the adult: no item starts or scores
// an exercise. Owned by the window; GUI thread only.
class AdultMenu : public QObject {
    Q_OBJECT
public:
    // Adds the menu to the window's menu bar; the window owns the returned object.
    static AdultMenu* add_to(QMenuBar& bar, QWidget& window, AdultMenuServices services);

    QMenu* menu() const { return menu_; }

    void choose_child();
    void show_progress();
    void latency_test();
    void export_data();
    void delete_data();
    void edit_plan();
    void write_report();

private:
    AdultMenu(QWidget& window, AdultMenuServices services);
    bool blocked() const;
    bool record_missing() const;
    void tell_child_changed();

    QWidget& window_;
    AdultMenuServices services_;
    QMenu* menu_ = nullptr;
};

} // namespace klangor
