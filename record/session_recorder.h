#pragma once

#include "core/exercise_parameters.h"
#include "record/record_item.h"
#include "record/record_types.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace klangor {

class TrainingRecord;
struct ChildGone;

// An attempt with the exercise's current settings filled in; the caller adds its trainer's fields.
Attempt attempt_with_settings(const ExerciseParameters& parameters, int task, bool first_attempt,
                              bool correct);

// One program's link to the record: the chosen child and the running session. A session starts with the
// first attempt scored after start-up or after a change of child, and ends at the next change of child or
// when this object goes. What it records goes to the record thread (TrainingRecord::queue_write()), named
// by UUIDs made here, so nothing here waits for the disk. GUI thread only; the window owns one.
class SessionRecorder {
public:
    // Wall-clock time in ms since 1970 UTC.
    using TimeSource = std::function<std::int64_t()>;

    // Starts with "Ohne Namen". `now` defaults to the system's wall clock.
    SessionRecorder(TrainingRecord& record, Program program, TimeSource now = {});
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    TrainingRecord& record() const { return record_; }
    Program program() const { return program_; }
    // The chosen child; empty only while the record is unavailable, or when "Ohne Namen" could not be
    // added at the start (its answers then find it by name when they are written).
    std::optional<std::int64_t> child_id() const { return child_id_; }
    // The chosen child's name, "Ohne Namen" until one is chosen.
    QString child_name() const;

    // Ends the running session; the next attempt goes to the new child.
    void choose_child(std::int64_t child_id);
    // After a child's record was deleted: falls back to "Ohne Namen" if it was the chosen one.
    void child_deleted(std::int64_t child_id);
    // Hands one scored attempt to the record (its time is now when left at 0); false when the record is
    // unavailable. If the other program deleted the chosen child meanwhile, the attempt goes to
    // "Ohne Namen", and the handler below is told once the record thread found out.
    bool record_attempt(Attempt attempt);
    // Told the new child's name when the recorder itself had to change the child.
    void set_child_changed_handler(std::function<void(const QString& child_name)> handler) {
        child_changed_ = std::move(handler);
    }
    void end_session();
    // The running session reached its goal of `goal` exercises: the record marks it complete and the next
    // attempt begins a new session.
    void complete_session(int goal);

private:
    std::int64_t now_ms() const;
    void set_child(std::optional<std::int64_t> child_id);
    RecordItem session_item(RecordItem::Kind kind, std::int64_t time_ms) const;
    void on_child_gone(const ChildGone& gone);

    TrainingRecord& record_;
    Program program_;
    TimeSource now_;
    std::function<void(const QString&)> child_changed_;
    std::optional<std::int64_t> child_id_;
    ChildRef child_;       // the chosen child as the record thread finds it
    QString session_uuid_; // the running session; empty before its first attempt
};

} // namespace klangor
