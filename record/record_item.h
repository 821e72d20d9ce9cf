#pragma once

#include "record/record_types.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// What the record thread owes the file, as plain values: any thread, no shared state.
namespace klangor {

// The child a session belongs to. The UUID names it on every computer and is never reused; the row id is
// only for a child without one. Both empty stand for "Ohne Namen", found or added by name when written.
struct ChildRef {
    QString uuid;
    std::int64_t id = 0;

    bool is_default() const { return uuid.isEmpty() && id == 0; }
    friend bool operator==(const ChildRef&, const ChildRef&) = default;
};

// One write handed to the record thread. Its UUIDs are made when it is handed over, so writing it again
// after a failure whose outcome was unclear finds what the first try wrote and adds nothing.
struct RecordItem {
    enum class Kind { start_session, attempt, end_session, complete_session };

    Kind kind = Kind::attempt;
    QString session_uuid{};
    ChildRef child{}; // the session's child, also for the items that follow its start
    Program program = Program::klangor1;
    std::int64_t time_ms = 0; // start_session: started; end_session: ended; complete_session: completed
    int goal = 0;             // complete_session: the goal of exercises it reached
    QString attempt_uuid{};   // attempt
    Attempt attempt{};        // attempt

    friend bool operator==(const RecordItem&, const RecordItem&) = default;
};

// A new random UUID in the text form the record keeps.
QString new_row_uuid();

// The item as one line of JSON, without the line break.
QByteArray record_item_line(const RecordItem& item);
// The item a line holds; empty when the line is not one that record_item_line() writes.
std::optional<RecordItem> record_item_from_line(const QByteArray& line);

} // namespace klangor
