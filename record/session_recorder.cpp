/*
 * SessionRecorder links one program to the record: it keeps the chosen child as id and ChildRef
 * plus the UUID of the running session, and turns each scored attempt into RecordItems queued on
 * TrainingRecord's writer. A session opens lazily: the first attempt with no session UUID queues a
 * start_session item before itself. end_session and complete_session queue a closing item and
 * clear the UUID. Changes of child come through choose_child, which ends the session first;
 * through child_deleted, which drops the UUID without closing; or through the writer's child-gone
 * callback, registered in the constructor and unregistered in the destructor before the last
 * end_session.
 */
#include "record/session_recorder.h"

#include "record/training_record.h"

#include <QDateTime>

namespace klangor {

// Fields not set here keep Attempt's defaults, so a time left at 0 is stamped later by
// record_attempt.
Attempt attempt_with_settings(const ExerciseParameters& parameters, int task, bool first_attempt,
                              bool correct) {
    Attempt attempt;
    attempt.task = task;
    attempt.tempo_ms = parameters.tempo;
    attempt.articulation = parameters.articulation;
    attempt.instrument = parameters.instrument_file;
    attempt.sound_mode = parameters.midi_mode ? SoundMode::midi : SoundMode::wav;
    attempt.first_attempt = first_attempt;
    attempt.correct = correct;
    return attempt;
}

SessionRecorder::SessionRecorder(TrainingRecord& record, Program program, TimeSource now)
    : record_(record), program_(program), now_(std::move(now)) {
    // default_child() is empty when the record is unavailable or adding fails; child_id_ and
    // child_ then stay empty.
    set_child(record_.default_child());
    // The handler captures this, which is why the destructor clears it before anything else.
    record_.set_child_gone_handler([this](const ChildGone& gone) { on_child_gone(gone); });
}

SessionRecorder::~SessionRecorder() {
    // Unregistered first, so the writer can no longer call on_child_gone on an object being
    // destroyed.
    record_.set_child_gone_handler({});
    end_session();
}

std::int64_t SessionRecorder::now_ms() const {
    // An injected clock wins; an empty TimeSource falls back to Qt's wall clock.
    return now_ ? now_() : QDateTime::currentMSecsSinceEpoch();
}

void SessionRecorder::set_child(std::optional<std::int64_t> child_id) {
    child_id_ = child_id;
    child_ = {};
    if (child_id_) {
        const std::optional<Child> child = record_.child(*child_id_);
        // If the row cannot be read, the ChildRef keeps the id with an empty UUID.
        child_ = {child ? child->uuid : QString(), *child_id_};
    }
}

QString SessionRecorder::child_name() const {
    if (child_id_) {
        if (const std::optional<Child> child = record_.child(*child_id_)) {
            return child->name;
        }
    }
    return k_default_child_name;
}

void SessionRecorder::choose_child(std::int64_t child_id) {
    // Choosing the same child again keeps the running session open.
    if (child_id_ == child_id) {
        return;
    }
    // Ended before set_child, since session_item reads child_: the end item must carry the old
    // child.
    end_session();
    set_child(child_id);
}

void SessionRecorder::child_deleted(std::int64_t child_id) {
    if (child_id_ != child_id) {
        return;
    }
    // The session went with the child's record; there is nothing left to close.
    session_uuid_.clear();
    set_child(record_.default_child());
}

RecordItem SessionRecorder::session_item(RecordItem::Kind kind, std::int64_t time_ms) const {
    RecordItem item;
    item.kind = kind;
    item.session_uuid = session_uuid_;
    item.child = child_;
    item.program = program_;
    item.time_ms = time_ms;
    return item;
}

bool SessionRecorder::record_attempt(Attempt attempt) {
    if (!record_.available()) {
        return false;
    }
    // A caller-supplied time is kept; the start item below uses the same time as its first
    // attempt.
    if (attempt.time_ms == 0) {
        attempt.time_ms = now_ms();
    }
    // Empty after start-up, choose_child, end_session or complete_session, so each of these makes
    // the next attempt open a new session.
    if (session_uuid_.isEmpty()) {
        session_uuid_ = new_row_uuid();
        record_.queue_write(session_item(RecordItem::Kind::start_session, attempt.time_ms));
    }
    RecordItem item = session_item(RecordItem::Kind::attempt, attempt.time_ms);
    item.attempt_uuid = new_row_uuid();
    item.attempt = std::move(attempt);
    // The start item is queued before the attempt, so the writer receives them in that order.
    return record_.queue_write(std::move(item));
}

void SessionRecorder::on_child_gone(const ChildGone& gone) {
    // The session UUID is kept; only the child it is filed under changes.
    if (!child_id_ || gone.child != child_) {
        return;
    }
    // The adult deleted this child in the other program. The running session already goes on under
    // "Ohne Namen" in the record; from now on the program says so too.
    child_id_ = gone.default_child_id;
    child_ = {gone.default_child_uuid, gone.default_child_id};
    if (child_changed_) {
        child_changed_(child_name());
    }
}

void SessionRecorder::end_session() {
    if (!session_uuid_.isEmpty()) {
        record_.queue_write(session_item(RecordItem::Kind::end_session, now_ms()));
        session_uuid_.clear();
    }
}

void SessionRecorder::complete_session(int goal) {
    if (!session_uuid_.isEmpty()) {
        RecordItem item = session_item(RecordItem::Kind::complete_session, now_ms());
        item.goal = goal;
        record_.queue_write(std::move(item));
        session_uuid_.clear();
    }
}

} // namespace klangor
