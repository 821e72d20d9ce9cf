/*
 * Turns a RecordItem into one compact JSON line and back, checking each field strictly when
 * reading. Kinds go through a name table, and integers go through whole_number, which refuses
 * fractions and oversized numbers. Optional numbers are left out when empty and read back as
 * empty. A line with any missing, mistyped or out-of-range field yields no item at all, so a stray
 * or damaged line is never half read.
 */
#include "record/record_item.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace klangor {
namespace {

// The names in the file differ from the enum names, and this table is used in both directions;
// renaming an entry makes lines holding the old name unreadable.
constexpr std::array<std::pair<RecordItem::Kind, const char*>, 4> k_kind_names{{
    {RecordItem::Kind::start_session, "session_start"},
    {RecordItem::Kind::attempt, "attempt"},
    {RecordItem::Kind::end_session, "session_end"},
    {RecordItem::Kind::complete_session, "session_complete"},
}};

// An unknown name, or a missing or non-string kind read as an empty string, gives nullopt and so
// rejects the line.
std::optional<RecordItem::Kind> kind_from_name(const QString& name) {
    for (const auto& [kind, text] : k_kind_names) {
        if (name == QLatin1String(text)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString kind_name(RecordItem::Kind kind) {
    for (const auto& [known, text] : k_kind_names) {
        if (known == kind) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

bool is_uuid(const QString& text) {
    // QUuid::fromString gives a null UUID for text it cannot parse, so any such text is refused.
    return !QUuid::fromString(text).isNull();
}

// Integers in JSON are numbers without a fraction; ms since 1970 fit a double exactly.
std::optional<std::int64_t> whole_number(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Refuses fractions such as 12.5 and magnitudes over 9.0e15. That bound lies below 2^53, so
    // every accepted value is an exact integer in a double and fits int64; 1700000000000 ms
    // passes.
    if (number != std::trunc(number) || std::abs(number) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

void put_optional(QJsonObject& object, const char* key, const std::optional<double>& value) {
    if (value) {
        // An empty optional writes no key, which take_optional reads back as empty.
        object.insert(QLatin1String(key), *value);
    }
}

// Absent: empty. Anything but a number: the line is not ours.
bool take_optional(const QJsonObject& object, const char* key, std::optional<double>& value) {
    const QJsonValue json = object.value(QLatin1String(key));
    if (json.isUndefined()) {
        value.reset();
        return true;
    }
    // A JSON null is defined but is not a number, so it rejects the line instead of reading as
    // empty.
    if (!json.isDouble()) {
        return false;
    }
    value = json.toDouble();
    return true;
}

QJsonObject attempt_object(const Attempt& a) {
    QJsonObject object{
        {QStringLiteral("time_ms"), static_cast<double>(a.time_ms)},
        {QStringLiteral("task"), a.task},
        {QStringLiteral("tempo_ms"), a.tempo_ms},
        {QStringLiteral("articulation"), a.articulation},
        {QStringLiteral("instrument"), QString::fromStdString(a.instrument)},
        {QStringLiteral("sound_mode"),
         a.sound_mode == SoundMode::wav ? QStringLiteral("WAV") : QStringLiteral("MIDI")},
        {QStringLiteral("first_attempt"), a.first_attempt},
        {QStringLiteral("correct"), a.correct},
    };
    put_optional(object, "answer_ms", a.answer_ms);
    put_optional(object, "offset_ms", a.offset_ms);
    put_optional(object, "window_open_ms", a.window_open_ms);
    put_optional(object, "window_close_ms", a.window_close_ms);
    return object;
}

std::optional<Attempt> attempt_from(const QJsonObject& object) {
    Attempt a;
    const std::optional<std::int64_t> time_ms = whole_number(object.value(QLatin1String("time_ms")));
    const std::optional<std::int64_t> task = whole_number(object.value(QLatin1String("task")));
    const QJsonValue tempo = object.value(QLatin1String("tempo_ms"));
    const QJsonValue articulation = object.value(QLatin1String("articulation"));
    const QJsonValue instrument = object.value(QLatin1String("instrument"));
    const QString sound_mode = object.value(QLatin1String("sound_mode")).toString();
    const QJsonValue first_attempt = object.value(QLatin1String("first_attempt"));
    const QJsonValue correct = object.value(QLatin1String("correct"));
    // Every required field is checked before any is copied. The task must fit an int and be at
    // least 0, and a sound_mode that is missing or not a string reads as empty and fails both
    // comparisons.
    if (!time_ms || !task || *task < 0 || *task > std::numeric_limits<int>::max() || !tempo.isDouble() ||
        !articulation.isDouble() || !instrument.isString() ||
        (sound_mode != QLatin1String("WAV") && sound_mode != QLatin1String("MIDI")) ||
        !first_attempt.isBool() || !correct.isBool()) {
        return std::nullopt;
    }
    a.time_ms = *time_ms;
    a.task = static_cast<int>(*task);
    a.tempo_ms = tempo.toDouble();
    a.articulation = articulation.toDouble();
    a.instrument = instrument.toString().toStdString();
    a.sound_mode = sound_mode == QLatin1String("WAV") ? SoundMode::wav : SoundMode::midi;
    a.first_attempt = first_attempt.toBool();
    a.correct = correct.toBool();
    // The optionals come last: a present one that is not a number discards the whole attempt.
    if (!take_optional(object, "answer_ms", a.answer_ms) ||
        !take_optional(object, "offset_ms", a.offset_ms) ||
        !take_optional(object, "window_open_ms", a.window_open_ms) ||
        !take_optional(object, "window_close_ms", a.window_close_ms)) {
        return std::nullopt;
    }
    return a;
}

} // namespace

QString new_row_uuid() {
    // Without braces, a form QUuid::fromString parses, so is_uuid accepts it when it is read back.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray record_item_line(const RecordItem& item) {
    QJsonObject object{
        {QStringLiteral("kind"), kind_name(item.kind)},
        {QStringLiteral("session"), item.session_uuid},
        {QStringLiteral("program"), static_cast<int>(item.program)},
        {QStringLiteral("time_ms"), static_cast<double>(item.time_ms)},
    };
    // An empty uuid and a zero id are left out, so a default ChildRef writes neither key and reads
    // back as default.
    if (!item.child.uuid.isEmpty()) {
        object.insert(QStringLiteral("child_uuid"), item.child.uuid);
    }
    if (item.child.id != 0) {
        object.insert(QStringLiteral("child_id"), static_cast<double>(item.child.id));
    }
    // goal, uuid and attempt are written only for the kinds that use them; reading likewise
    // ignores them for other kinds.
    if (item.kind == RecordItem::Kind::complete_session) {
        object.insert(QStringLiteral("goal"), item.goal);
    }
    if (item.kind == RecordItem::Kind::attempt) {
        object.insert(QStringLiteral("uuid"), item.attempt_uuid);
        object.insert(QStringLiteral("attempt"), attempt_object(item.attempt));
    }
    // Compact output holds no line break, since line breaks inside strings are escaped, so each
    // item fills exactly one journal line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RecordItem> record_item_from_line(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    RecordItem item;
    const std::optional<RecordItem::Kind> kind =
        kind_from_name(object.value(QLatin1String("kind")).toString());
    const std::optional<std::int64_t> program = whole_number(object.value(QLatin1String("program")));
    const std::optional<std::int64_t> time_ms = whole_number(object.value(QLatin1String("time_ms")));
    item.session_uuid = object.value(QLatin1String("session")).toString();
    // program is accepted only as 1 (klangor1) or 2 (klangor2), and the session must parse as a
    // UUID.
    if (!kind || !program || (*program != 1 && *program != 2) || !time_ms || !is_uuid(item.session_uuid)) {
        return std::nullopt;
    }
    item.kind = *kind;
    item.program = *program == 2 ? Program::klangor2 : Program::klangor1;
    item.time_ms = *time_ms;

    const QJsonValue child_uuid = object.value(QLatin1String("child_uuid"));
    if (!child_uuid.isUndefined()) {
        // A child_uuid key that is present but empty or not a string fails is_uuid, so the line is
        // refused.
        if (!is_uuid(child_uuid.toString())) {
            return std::nullopt;
        }
        item.child.uuid = child_uuid.toString();
    }
    const QJsonValue child_id = object.value(QLatin1String("child_id"));
    if (!child_id.isUndefined()) {
        const std::optional<std::int64_t> id = whole_number(child_id);
        // Zero is never written, so a present zero or negative id marks a line that
        // record_item_line did not write.
        if (!id || *id <= 0) {
            return std::nullopt;
        }
        item.child.id = *id;
    }
    if (item.kind == RecordItem::Kind::complete_session) {
        // A missing goal makes whole_number fail, so a complete_session line without one is
        // refused.
        const std::optional<std::int64_t> goal = whole_number(object.value(QLatin1String("goal")));
        if (!goal || *goal < 0 || *goal > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        item.goal = static_cast<int>(*goal);
    }
    if (item.kind == RecordItem::Kind::attempt) {
        item.attempt_uuid = object.value(QLatin1String("uuid")).toString();
        // A missing or non-object attempt reads as an empty object, which fails on its missing
        // time_ms.
        const std::optional<Attempt> attempt =
            attempt_from(object.value(QLatin1String("attempt")).toObject());
        if (!is_uuid(item.attempt_uuid) || !attempt) {
            return std::nullopt;
        }
        item.attempt = *attempt;
    }
    return item;
}

} // namespace klangor
