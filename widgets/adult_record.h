#pragma once

#include "core/exercise_parameters.h"
#include "core/session_goal.h"
#include "core/task_draw.h"
#include "platform/timer.h"
#include "record/session_recorder.h"
#include "record/training_record.h"
#include "sound/heard_time.h"
#include "sound/midi_output.h"
#include "widgets/window_services.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenuBar;
class QWidget;

namespace klangor {

class AdultMenu;
class SharedRecordMenu;
class SoundPanelWidget;

// A trainer window's share in the adults' record: the record and the recorder, the ERWACHSENE menu,
// scored attempts written after their handler returned, the record's notices, the latency test's click
// and the latency compensation of the output in use. Owned by the window; GUI thread only.
class AdultRecord : public QObject {
public:
    // What of the window the record reads. Only referred to: the window's members may still be under
    // construction when this object is built, and are used only once the window is.
    struct Parts {
        QWidget& window; // the notices' parent and the caption's owner
        const WindowServices& services;
        const ExerciseParameters& parameters;
        MidiOutput& midi_output;
        const HeardTime& heard_time; // when the click is heard, before any compensation
        std::function<bool()> pattern_playing;
    };

    // Opens the record at services.record_path, or the shared file in the user's data folder.
    AdultRecord(Parts parts, Program program, QString caption);
    // An attempt scored just before the end is still written.
    ~AdultRecord() override;
    AdultRecord(const AdultRecord&) = delete;
    AdultRecord& operator=(const AdultRecord&) = delete;

    SessionRecorder& recorder() { return recorder_; }
    // Null until add_menu().
    AdultMenu* menu() const { return menu_; }

    // Adds ERWACHSENE to the bar; a new compensation is shown on `sound_panel`.
    void add_menu(QMenuBar& bar, SoundPanelWidget& sound_panel);
    // The menu does not even open while a pattern plays, so it cannot take the keyboard.
    void refresh();

    // The program's task kinds, index = task number, and how many tasks its flow draws at once (trainer 1
    // a pair: 2). Keeps the kinds in the record for the progress window and report, and applies the chosen
    // child's plan from now on.
    void set_task_kinds(const std::vector<TaskKind>& kind_of_task, int tasks_per_draw);
    // What the flow plays next, drawn with the chosen child's plan (see TaskDraw).
    int draw_task(RandomSource& random);
    const SessionGoal& session_goal() const { return goal_; }

    // Takes a scored attempt, stamps its time and writes it in the next turn of whichever loop runs:
    // the feedback and the replay never wait for the disk.
    void attempt_scored(Attempt attempt);

    // The latency test's click, due at clock time `due_ms`: the current instrument for 80 ms on the
    // output in use. Returns the clock time at which it is heard.
    std::uint32_t play_click(std::uint32_t due_ms);
    // The output in use as the latency compensation is kept for it: MIDI device and sound output.
    QString output_device() const;
    // The compensation (ms) known for the output in use: measured in this run, else stored.
    std::int32_t compensation_ms() const;
    // The SOUND panel's status line: the sound output's notice, else the compensation when there is one.
    std::string sound_status_text() const;

private:
    void write_scored_attempts();
    void child_changed(const QString& child_name);
    void apply_plan();
    void show_caption();
    void count_toward_goal(const Attempt& attempt);
    void show_end_screen(int exercises, int correct);
    void give_record_notice(const QString& text);
    void show_record_notice(const QString& text);
    void compensation_changed(std::int32_t compensation_ms);
    void send_when_due(std::uint32_t message, std::uint32_t due_ms);

    Parts parts_;
    QString caption_;
    // The record outlives the recorder, and both outlive everything that scores.
    TrainingRecord record_;
    SessionRecorder recorder_;
    std::vector<Attempt> unwritten_attempts_;
    // By output: measured in this run, or read from the record once, so judging a tone reads no file.
    mutable std::map<QString, std::int32_t> known_compensation_;
    SoundPanelWidget* sound_panel_ = nullptr;
    AdultMenu* menu_ = nullptr;              // ERWACHSENE
    QPointer<SharedRecordMenu> shared_menu_; // its status line and dialog; null without a record
    // The chosen child's plan at work: what the flow draws and the session goal.
    std::optional<TaskDraw> task_draw_;
    SessionGoal goal_;
    QString child_name_;
    // The clicks sent when due and the notices waiting for a pattern's end; what it has not called yet is
    // dropped with the window.
    Timer timer_;
};

} // namespace klangor
