#include "widgets/adult_record.h"

#include "core/latency_estimate.h"
#include "platform/midi_messages.h"
#include "widgets/adult_menu.h"
#include "widgets/session_end_screen.h"
#include "widgets/shared_record_menu.h"
#include "widgets/sound_panel_widget.h"

#include <QDateTime>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>

#include <cmath>
#include <utility>

namespace klangor {
namespace {

// How often a notice that came during a pattern looks again whether the pattern has ended, ms.
constexpr std::uint32_t k_notice_retry_ms = 200;
constexpr int k_notice_margin = 8; // between the notice and the window's lower edge, pixels

// The latency test's click: the accent key, loud, for as long as a click needs to be heard clearly.
constexpr std::uint32_t k_click_ms = 80;
constexpr std::uint32_t k_click_on = midi::pack(midi::k_note_on, midi::k_accent_key, midi::k_loud_velocity);
constexpr std::uint32_t k_click_off = midi::pack(midi::k_note_off, midi::k_accent_key, 0);

} // namespace

AdultRecord::AdultRecord(Parts parts, Program program, QString caption)
    : parts_(std::move(parts)), caption_(std::move(caption)),
      record_(parts_.services.record_path.isEmpty() ? TrainingRecord::default_path()
                                                    : parts_.services.record_path,
              [this](const QString& text) { give_record_notice(text); }),
      recorder_(record_, program), timer_(parts_.services.pump) {}

AdultRecord::~AdultRecord() {
    write_scored_attempts();
}

// Last in the bar: the menus the adult already knows keep their places.
void AdultRecord::add_menu(QMenuBar& bar, SoundPanelWidget& sound_panel) {
    sound_panel_ = &sound_panel;
    AdultMenuServices adult;
    adult.recorder = &recorder_;
    adult.clock = &parts_.services.clock;
    adult.pump = &parts_.services.pump;
    adult.pattern_playing = parts_.pattern_playing;
    adult.child_changed = [this](const QString& child_name) { child_changed(child_name); };
    adult.plan_changed = [this] { apply_plan(); };
    adult.play_click = [this](std::uint32_t due_ms) { return play_click(due_ms); };
    adult.key_time = parts_.services.key_time;
    adult.output_device = [this] { return output_device(); };
    adult.compensation_changed = [this](std::int32_t ms) { compensation_changed(ms); };
    menu_ = AdultMenu::add_to(bar, parts_.window, std::move(adult));
    if (record_.available()) {
        shared_menu_ =
            new SharedRecordMenu(*menu_->menu(), parts_.window, record_.path(), parts_.pattern_playing);
    }
}

void AdultRecord::refresh() {
    if (menu_ != nullptr) {
        menu_->menu()->menuAction()->setEnabled(!parts_.pattern_playing());
    }
}

void AdultRecord::attempt_scored(Attempt attempt) {
    attempt.time_ms = QDateTime::currentMSecsSinceEpoch();
    unwritten_attempts_.push_back(std::move(attempt));
    QMetaObject::invokeMethod(this, &AdultRecord::write_scored_attempts, Qt::QueuedConnection);
}

void AdultRecord::write_scored_attempts() {
    for (const Attempt& attempt : std::exchange(unwritten_attempts_, {})) {
        recorder_.record_attempt(attempt);
        count_toward_goal(attempt);
    }
    if (shared_menu_) {
        shared_menu_->nudge();
    }
}

void AdultRecord::set_task_kinds(const std::vector<TaskKind>& kind_of_task, int tasks_per_draw) {
    std::vector<TaskKind> unit_kinds;
    for (std::size_t task = 0; task < kind_of_task.size(); task += static_cast<std::size_t>(tasks_per_draw)) {
        unit_kinds.push_back(kind_of_task[task]);
    }
    task_draw_.emplace(std::move(unit_kinds), tasks_per_draw);
    record_.set_task_kinds(recorder_.program(), kind_of_task);
    child_name_ = recorder_.child_name();
    apply_plan();
}

int AdultRecord::draw_task(RandomSource& random) {
    return task_draw_->draw(random);
}

void AdultRecord::child_changed(const QString& child_name) {
    child_name_ = child_name;
    goal_.restart(); // the recorder began a new session for the new child
    apply_plan();
}

void AdultRecord::apply_plan() {
    const std::optional<std::int64_t> child = recorder_.child_id();
    const TrainingPlan plan = child ? record_.plan(*child) : TrainingPlan{};
    goal_.set_goal(plan.session_goal);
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

void AdultRecord::show_caption() {
    QString caption = caption_with_child(caption_, child_name_);
    const std::string progress = goal_.progress_text();
    if (!progress.empty()) {
        caption += QStringLiteral(" – ") + QString::fromStdString(progress);
    }
    parts_.window.setWindowTitle(caption);
}

void AdultRecord::count_toward_goal(const Attempt& attempt) {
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
    goal_.restart();
    show_caption();
    show_end_screen(exercises, correct);
}

void AdultRecord::show_end_screen(int exercises, int correct) {
    if (parts_.pattern_playing()) {
        // Nothing covers a pattern while it plays (trainer 1 replays after a wrong answer); it waits.
        timer_.call_at(parts_.services.clock.time_ms() + k_notice_retry_ms,
                       [this, exercises, correct] { show_end_screen(exercises, correct); });
        return;
    }
    auto* screen = new SessionEndScreen(exercises, correct, parts_.window);
    screen->show();
}

void AdultRecord::give_record_notice(const QString& text) {
    // Queued: the record may fail while the window is still being built or in the middle of a write.
    QMetaObject::invokeMethod(
        this, [this, text] { show_record_notice(text); }, Qt::QueuedConnection);
}

void AdultRecord::show_record_notice(const QString& text) {
    if (parts_.pattern_playing()) {
        // Nothing appears over a pattern while it plays; the notice waits for its end.
        timer_.call_at(parts_.services.clock.time_ms() + k_notice_retry_ms,
                       [this, text] { show_record_notice(text); });
        return;
    }
    // Not modal and not activated: the exercise goes on, and the child's keys still reach it.
    auto* box = new QMessageBox(QMessageBox::Warning, caption_, text, QMessageBox::Ok, &parts_.window);
    box->setObjectName(QStringLiteral("RecordNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus); // its OK button is for the mouse
    box->setWindowModality(Qt::NonModal);
    box->show();
    // At the foot of the window, over the sliders: the exercise areas, the score and the arrow stay in view.
    const QRect window = parts_.window.geometry();
    box->move(window.center().x() - box->frameGeometry().width() / 2,
              window.bottom() - box->frameGeometry().height() - k_notice_margin);
}

std::uint32_t AdultRecord::play_click(std::uint32_t due_ms) {
    const WindowServices& services = parts_.services;
    // The compensation is what the test measures, so it is not part of when the click is taken as heard.
    const std::uint32_t heard_ms =
        due_ms + static_cast<std::uint32_t>(std::lround(parts_.heard_time.output_latency_ms()));
    if (!parts_.parameters.midi_mode) {
        // The child hears the WAV voice now, so that is the path to measure.
        services.wav_tones.tone_start_loud(due_ms);
        services.wav_tones.tone_stop(due_ms + k_click_ms);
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

void AdultRecord::send_when_due(std::uint32_t message, std::uint32_t due_ms) {
    // Sent to whichever device is open when it is due, so a device changed meanwhile gets no stale handle.
    timer_.call_at(due_ms, [this, message] { parts_.midi_output.short_message(message); });
}

QString AdultRecord::output_device() const {
    QString name = QString::fromStdString(parts_.midi_output.midi_device_name());
    if (!parts_.services.audio_output.empty()) {
        name += QStringLiteral(" / ") + QString::fromStdString(parts_.services.audio_output);
    }
    return name;
}

std::int32_t AdultRecord::compensation_ms() const {
    const QString device = output_device();
    const auto known = known_compensation_.find(device);
    if (known != known_compensation_.end()) {
        return known->second;
    }
    const std::int32_t stored = stored_compensation_ms(record_, device);
    known_compensation_.emplace(device, stored);
    return stored;
}

void AdultRecord::compensation_changed(std::int32_t compensation_ms) {
    known_compensation_[output_device()] = compensation_ms;
    parts_.midi_output.show_status(latency_compensation_text(compensation_ms));
    if (sound_panel_ != nullptr) {
        sound_panel_->show_model();
    }
}

std::string AdultRecord::sound_status_text() const {
    std::string notice = parts_.services.audio_notice ? parts_.services.audio_notice() : std::string();
    const std::int32_t compensation = compensation_ms();
    if (compensation == 0) {
        return notice;
    }
    return notice.empty() ? latency_compensation_text(compensation)
                          : notice + "; " + latency_compensation_text(compensation);
}

} // namespace klangor
