#pragma once

#include "core/adaptive_tempo.h"
#include "core/exercise_parameters.h"
#include "core/session_goal.h"
#include "core/task_draw.h"
#include "core/wav_tones.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/timer.h"
#include "record/session_recorder.h"
#include "record/training_record.h"
#include "sound/heard_time.h"
#include "sound/midi_output.h"
#include "sound/sound_panel.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klangor {

// The window caption with the chosen child after the program name: "KLANGOR 1 – Mia". Until a child is
// chosen ("Ohne Namen") the caption stays the program's own.
QString caption_with_child(const QString& program_caption, const QString& child_name);

// The compensation stored for an output, 0 when never measured or without a record. GUI thread only.
std::int32_t stored_compensation_ms(const TrainingRecord& record, const QString& output_device);

// What a trainer window decides about the adults' record, with no widget of its own: the record and the
// recorder, scored attempts written after their handler returned, the chosen child's plan (what the flow
// draws and the session goal), the caption's text, when a notice may appear, the latency test's click and
// the latency compensation of the output in use. What it shows goes out through Views. Owned by the
// window; GUI thread only.
class RecordController : public QObject {
public:
    // What the controller reads. Only referred to: the window's members may still be under construction
    // when this object is built, and are used only once the window is.
    struct Parts {
        const Clock& clock;
        EventPump& pump;
        WavTones& wav_tones;
        const ExerciseParameters& parameters;
        MidiOutput& midi_output;
        SoundPanel& sound_panel;
        const HeardTime& heard_time; // when the click is heard, before any compensation
        std::function<bool()> pattern_playing;
        std::function<std::string()> audio_notice; // the sound output's notice; empty: none
        QString record_path;                       // empty: the shared file in the user's data folder
        std::string audio_output;                  // where the sound engine plays, part of the output's name
        RecordWriter::Options record_writing{};    // how the record thread retries; tests shorten it
    };

    // How the window shows what the controller decided. Each may be left empty.
    struct Views {
        std::function<void(const QString& caption)> caption{};
        // The session goal was reached; shown only while no pattern plays.
        std::function<void(int exercises, int correct)> session_end{};
        // The record cannot be used, or cannot be written for now, or can again; shown once no pattern
        // plays.
        std::function<void(const QString& text)> record_notice{};
        // Scored attempts reached the file.
        std::function<void()> attempts_written{};
    };

    RecordController(Parts parts, Program program, QString caption);
    // An attempt scored just before the end is still written, or kept in a journal for the next start.
    ~RecordController() override;
    RecordController(const RecordController&) = delete;
    RecordController& operator=(const RecordController&) = delete;

    void set_views(Views views) { views_ = std::move(views); }

    TrainingRecord& record() { return record_; }
    SessionRecorder& recorder() { return recorder_; }
    const QString& caption() const { return caption_; }

    // The program's task kinds, index = task number, and how many tasks its flow draws at once (trainer 1
    // a pair: 2). Keeps the kinds in the record for the progress window and report, and applies the chosen
    // child's plan from now on.
    void set_task_kinds(const std::vector<TaskKind>& kind_of_task, int tasks_per_draw);
    // What the flow plays next, drawn with the chosen child's plan (see TaskDraw).
    int draw_task(RandomSource& random);
    const SessionGoal& session_goal() const { return goal_; }
    // The chosen child changed: a new session with the child's plan.
    void child_changed(const QString& child_name);
    // The chosen child's plan was saved: it applies from the next exercise on.
    void apply_plan();
    // Told this program's tempo setting whenever a plan is applied, with the child's earlier first
    // attempts when the tempo follows the child.
    using TempoPlanListener = std::function<void(const TempoSetting&, const std::vector<ScoredTempo>&)>;
    void set_tempo_plan_listener(TempoPlanListener listener) { tempo_plan_listener_ = std::move(listener); }
    // A sentence for the end screen, asked for when a session reaches its goal; empty: none.
    void set_session_end_note(std::function<QString()> note) { session_end_note_ = std::move(note); }
    // What it said for the last session that reached its goal.
    const QString& session_end_note() const { return last_session_note_; }

    // Takes a scored attempt, stamps its time, counts it toward the session goal and the draw at once and
    // hands it to the record thread: the feedback and the replay never wait for the disk.
    void attempt_scored(Attempt attempt);

    // The latency test's click, due at clock time `due_ms`: the current instrument for 80 ms on the
    // output in use. Returns the clock time at which it is heard.
    std::uint32_t play_click(std::uint32_t due_ms);
    // The output in use as the latency compensation is kept for it: MIDI device and sound output.
    QString output_device() const;
    // The compensation (ms) known for the output in use: measured in this run, else stored.
    std::int32_t compensation_ms() const;
    // A new compensation (ms) for the output in use, already stored: kept and put on the SOUND panel's
    // status line.
    void compensation_changed(std::int32_t compensation_ms);
    // The SOUND panel's status line: the sound output's notice, else the compensation when there is one.
    std::string sound_status_text() const;

private:
    void show_caption();
    void count_toward_goal(const Attempt& attempt);
    // Calls `show` now, or, while a pattern plays, looks again every k_notice_retry_ms until it has ended.
    void show_when_no_pattern_plays(std::function<void()> show);
    void send_when_due(std::uint32_t message, std::uint32_t due_ms);

    Parts parts_;
    QString caption_;
    Views views_;
    // The record outlives the recorder, and both outlive everything that scores.
    TrainingRecord record_;
    SessionRecorder recorder_;
    // By output: measured in this run, or read from the record once, so judging a tone reads no file.
    mutable std::map<QString, std::int32_t> known_compensation_;
    // The chosen child's plan at work: what the flow draws and the session goal.
    std::optional<TaskDraw> task_draw_;
    SessionGoal goal_;
    TempoPlanListener tempo_plan_listener_;
    std::function<QString()> session_end_note_;
    QString last_session_note_;
    QString child_name_;
    // The clicks sent when due and the notices waiting for a pattern's end; what it has not called yet is
    // dropped with the controller.
    Timer timer_;
};

} // namespace klangor
