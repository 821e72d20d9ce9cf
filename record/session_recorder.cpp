#include "record/session_recorder.h"

#include "record/training_record.h"

#include <QDateTime>

namespace klangor {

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
    : record_(record), program_(program), now_(std::move(now)), child_id_(record.default_child()) {}

SessionRecorder::~SessionRecorder() {
    end_session();
}

std::int64_t SessionRecorder::now_ms() const {
    return now_ ? now_() : QDateTime::currentMSecsSinceEpoch();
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
    if (child_id_ == child_id) {
        return;
    }
    end_session();
    child_id_ = child_id;
}

void SessionRecorder::child_deleted(std::int64_t child_id) {
    if (child_id_ != child_id) {
        return;
    }
    // The session went with the child's record; there is nothing left to close.
    session_id_.reset();
    child_id_ = record_.default_child();
}

bool SessionRecorder::record_attempt(Attempt attempt) {
    if (attempt.time_ms == 0) {
        attempt.time_ms = now_ms();
    }
    if (store(attempt)) {
        return true;
    }
    if (!record_.available() || !child_id_ || record_.child(*child_id_)) {
        return false;
    }
    // The adult deleted this child in the other program; keep the attempt rather than lose it.
    child_deleted(*child_id_);
    if (child_changed_) {
        child_changed_(child_name());
    }
    return store(attempt);
}

bool SessionRecorder::store(const Attempt& attempt) {
    if (!child_id_) {
        child_id_ = record_.default_child();
        if (!child_id_) {
            return false;
        }
    }
    if (!session_id_) {
        session_id_ = record_.start_session(*child_id_, program_, attempt.time_ms);
        if (!session_id_) {
            return false;
        }
    }
    return record_.add_attempt(*session_id_, attempt);
}

void SessionRecorder::end_session() {
    if (session_id_) {
        record_.end_session(*session_id_, now_ms());
        session_id_.reset();
    }
}

void SessionRecorder::complete_session(int goal) {
    if (session_id_) {
        record_.complete_session(*session_id_, goal, now_ms());
        session_id_.reset();
    }
}

} // namespace klangor
