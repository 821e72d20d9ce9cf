#include "widgets/record_controller.h"

#include "core/latency_estimate.h"
#include "platform/midi_messages.h"
#include "widgets/tempo_follower.h"

#include <QDateTime>

#include <cmath>
#include <utility>

namespace klangor {
namespace {

// How often a notice that came during a pattern looks again whether the pattern has ended, ms.
constexpr std::uint32_t k_notice_retry_ms = 200;

// The latency test's click: the accent key, loud, for as long as a click needs to be heard clearly.
constexpr std::uint32_t k_click_ms = 80;
constexpr std::uint32_t k_click_on = midi::pack(midi::k_note_on, midi::k_accent_key, midi::k_loud_velocity);
constexpr std::uint32_t k_click_off = midi::pack(midi::k_note_off, midi::k_accent_key, 0);

} // namespace

QString caption_with_child(const QString& program_caption, const QString& child_name) {
    if (child_name.isEmpty() || child_name == k_default_child_name) {
        return program_caption;
    }
    return program_caption + QStringLiteral(" – ") + child_name;
}

std::int32_t stored_compensation_ms(const TrainingRecord& record, const QString& output_device) {
    return record.output_latency_ms(output_device).value_or(0);
}

RecordController::RecordController(Parts parts, Program program, QString caption)
    : parts_(std::move(parts)), caption_(std::move(caption)),
      record_(
          parts_.record_path.isEmpty() ? TrainingRecord::default_path() : parts_.record_path,
          [this](const QString& text) {
              // Queued: the record may fail while the window is still being built or in the middle
              // of a pattern.
              QMetaObject::invokeMethod(
                  this,
                  [this, text] {
                      show_when_no_pattern_plays([this, text] {
                          if (views_.record_notice) {
                              views_.record_notice(text);
                          }
                      });
                  },
                  Qt::QueuedConnection);
          },
          parts_.record_writing),
      recorder_(record_, program), timer_(parts_.pump) {
    record_.set_written_handler([this] {
        if (views_.attempts_written) {
            views_.attempts_written();
        }
    });
}

RecordController::~RecordController() {
    // Still in this body, so the last rows written reach the views.
    recorder_.end_session();
    record_.finish_writes();
}

void RecordController::attempt_scored(Attempt attempt) {
    attempt.time_ms = QDateTime::currentMSecsSinceEpoch();
    // Before the goal is counted: reaching it ends the session this attempt belongs to.
    recorder_.record_attempt(attempt);
    count_toward_goal(attempt);
}

void RecordController::set_task_kinds(const std::vector<TaskKind>& kind_of_task, int tasks_per_draw) {
    std::vector<TaskKind> unit_kinds;
    for (std::size_t task = 0; task < kind_of_task.size(); task += static_cast<std::size_t>(tasks_per_draw)) {
        unit_kinds.push_back(kind_of_task[task]);
    }
    task_draw_.emplace(std::move(unit_kinds), tasks_per_draw);
    record_.set_task_kinds(recorder_.program(), kind_of_task);
    child_name_ = recorder_.child_name();
    apply_plan();
}

int RecordController::draw_task(RandomSource& random) {
    return task_draw_->draw(random);
}

void RecordController::child_changed(const QString& child_name) {
    child_name_ = child_name;
    goal_.restart(); // the recorder began a new session for the new child
    apply_plan();
}

void RecordController::apply_plan() {
    const std::optional<std::int64_t> child = recorder_.child_id();
    const TrainingPlan plan = child ? record_.plan(*child) : TrainingPlan{};
    goal_.set_goal(plan.session_goal);
    if (tempo_plan_listener_) {
        // "Ohne Namen" may be anyone: its tempo starts afresh in every run.
        const TempoSetting& tempo = tempo_setting(plan, recorder_.program());
        const bool own_history = child && tempo.adaptive && child_name_ != k_default_child_name;
        tempo_plan_listener_(tempo, own_history ? tempo_history(record_, *child, recorder_.program())
                                                : std::vector<ScoredTempo>{});
    }
    if (task_draw_) {
        task_draw_->set_plan(plan.draw);
        task_draw_->clear_results();
        if (child) {
            // Read once here, so a draw never waits for the disk.
            for (const TaskOutcome& outcome :
                 record_.recent_first_attempts(*child, recorder_.program(), k_recent_attempts)) {
                task_draw_->add_result(outcome.task, outcome.correct);
            }
        }
    }
    show_caption();
}

void RecordController::show_caption() {
    QString caption = caption_with_child(caption_, child_name_);
    const std::string progress = goal_.progress_text();
    if (!progress.empty()) {
        caption += QStringLiteral(" – ") + QString::fromStdString(progress);
    }
    if (views_.caption) {
        views_.caption(caption);
    }
}

void RecordController::count_toward_goal(const Attempt& attempt) {
    if (!attempt.first_attempt) {
        return; // a repeat is practice for the same exercise, not an exercise of its own
    }
    if (task_draw_) {
        task_draw_->add_result(attempt.task, attempt.correct);
    }
    if (!goal_.count(attempt.correct)) {
        show_caption();
        return;
    }
    const int exercises = goal_.done();
    const int correct = goal_.correct();
    recorder_.complete_session(goal_.goal());
    last_session_note_ = session_end_note_ ? session_end_note_() : QString();
    goal_.restart();
    show_caption();
    // Nothing covers a pattern while it plays (trainer 1 replays after a wrong answer); it waits.
    show_when_no_pattern_plays([this, exercises, correct] {
        if (views_.session_end) {
            views_.session_end(exercises, correct);
        }
    });
}

void RecordController::show_when_no_pattern_plays(std::function<void()> show) {
    if (parts_.pattern_playing()) {
        timer_.call_at(parts_.clock.time_ms() + k_notice_retry_ms, [this, show = std::move(show)]() mutable {
            show_when_no_pattern_plays(std::move(show));
        });
        return;
    }
    show();
}

std::uint32_t RecordController::play_click(std::uint32_t due_ms) {
    // The compensation is what the test measures, so it is not part of when the click is taken as heard.
    const std::uint32_t heard_ms =
        due_ms + static_cast<std::uint32_t>(std::lround(parts_.heard_time.output_latency_ms()));
    if (!parts_.parameters.midi_mode) {
        // The child hears the WAV voice now, so that is the path to measure.
        parts_.wav_tones.tone_start_loud(due_ms);
        parts_.wav_tones.tone_stop(due_ms + k_click_ms);
        return heard_ms;
    }
    MidiOut* out = parts_.midi_output.midi_out();
    if (out == nullptr) {
        return due_ms;
    }
    if (out->takes_time_stamps()) {
        out->short_message_at(k_click_on, due_ms);
        out->short_message_at(k_click_off, due_ms + k_click_ms);
        return heard_ms;
    }
    // A device that sounds on arrival gets each message at its time; its own delay is what the test finds.
    send_when_due(k_click_on, due_ms);
    send_when_due(k_click_off, due_ms + k_click_ms);
    return due_ms;
}

void RecordController::send_when_due(std::uint32_t message, std::uint32_t due_ms) {
    // Sent to whichever device is open when it is due, so a device changed meanwhile gets no stale handle.
    timer_.call_at(due_ms, [this, message] { parts_.midi_output.short_message(message); });
}

QString RecordController::output_device() const {
    QString name = QString::fromStdString(parts_.midi_output.midi_device_name());
    if (!parts_.audio_output.empty()) {
        name += QStringLiteral(" / ") + QString::fromStdString(parts_.audio_output);
    }
    return name;
}

std::int32_t RecordController::compensation_ms() const {
    const QString device = output_device();
    const auto known = known_compensation_.find(device);
    if (known != known_compensation_.end()) {
        return known->second;
    }
    const std::int32_t stored = stored_compensation_ms(record_, device);
    known_compensation_.emplace(device, stored);
    return stored;
}

void RecordController::compensation_changed(std::int32_t compensation_ms) {
    known_compensation_[output_device()] = compensation_ms;
    parts_.sound_panel.show_status(latency_compensation_text(compensation_ms));
}

std::string RecordController::sound_status_text() const {
    std::string notice = parts_.audio_notice ? parts_.audio_notice() : std::string();
    const std::int32_t compensation = compensation_ms();
    if (compensation == 0) {
        return notice;
    }
    return notice.empty() ? latency_compensation_text(compensation)
                          : notice + "; " + latency_compensation_text(compensation);
}

} // namespace klangor
