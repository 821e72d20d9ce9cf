/*
 * Tests the one-line text form of record items and the journal files that hold unsaved items
 * beside the record. The first two tests turn each item of session_items into a line and back, and
 * feed record_item_from_line lines that it must refuse. The journal tests write with write_journal
 * and read back with read_journals. They then check which files the result lists as read, which it
 * set aside, and that remove_journals deletes the listed ones. These tests never open the record
 * path as a database; it only names the journals beside it.
 */
#include "record/record_journal.h"

#include "record_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A session of trainer 2 with every kind of item, the attempts with and without their optional fields.
std::vector<RecordItem> session_items() {
    // Each call makes fresh session, child and attempt UUIDs, so two calls give two sessions whose
    // items all differ.
    const QString session = new_row_uuid();
    const ChildRef mia{new_row_uuid(), 7};
    RecordItem start{.kind = RecordItem::Kind::start_session,
                     .session_uuid = session,
                     .child = mia,
                     .program = Program::klangor2,
                     .time_ms = 1'765'000'000'000};
    // The other items start as copies of start, so they share its session, child, program and time
    // unless changed below.
    RecordItem pressed = start;
    pressed.kind = RecordItem::Kind::attempt;
    pressed.attempt_uuid = new_row_uuid();
    pressed.attempt = trainer2_attempt(3, -42.5);
    RecordItem no_press = pressed;
    no_press.attempt_uuid = new_row_uuid();
    // Passes std::nullopt where the first attempt has -42.5, so an attempt without its optional
    // field also goes through the round trip.
    no_press.attempt = trainer2_attempt(4, std::nullopt);
    RecordItem complete = start;
    complete.kind = RecordItem::Kind::complete_session;
    complete.goal = 20;
    // Sixty seconds later, so the complete item's time differs from the start item's.
    complete.time_ms += 60'000;
    RecordItem unnamed = start;
    unnamed.kind = RecordItem::Kind::end_session;
    // An empty ChildRef covers an item with no child.
    unnamed.child = {};
    return {start, pressed, no_press, complete, unnamed};
}

TEST(RecordItemTest, EveryKindOfItemComesBackFromItsLineFieldForField) {
    for (const RecordItem& item : session_items()) {
        const QByteArray line = record_item_line(item);
        // A newline inside would split one item over two journal lines.
        EXPECT_FALSE(line.contains('\n'));
        EXPECT_EQ(record_item_from_line(line), item) << line.toStdString();
    }
}

// The good line with one field changed as `edit` says.
QByteArray edited(const QByteArray& good, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject object = QJsonDocument::fromJson(good).object();
    edit(object);
    // Compact output keeps the edited object on one line, like a journal line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void edit_attempt(QJsonObject& item, const QString& key, const QJsonValue& value) {
    QJsonObject attempt = item.value(QStringLiteral("attempt")).toObject();
    // QJsonValue::Undefined means the key is removed; any other value replaces it.
    if (value.isUndefined()) {
        attempt.remove(key);
    } else {
        attempt.insert(key, value);
    }
    // toObject gave a copy, so the edited attempt has to be put back into the item.
    item.insert(QStringLiteral("attempt"), attempt);
}

TEST(RecordItemTest, ALineThatIsNotAnItemIsRefused) {
    // Index 1 is the attempt with an offset, the item with the most fields; this check shows the
    // unedited line passes, so each refusal below comes from its one edit.
    const QByteArray good = record_item_line(session_items()[1]);
    ASSERT_TRUE(record_item_from_line(good).has_value());
    struct Case {
        const char* name;
        QByteArray line;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"cut off", good.left(good.size() / 2)},
        {"not JSON", "Einkaufsliste: Milch, Brot"},
        {"an array", "[1, 2, 3]"},
        {"unknown kind", edited(good, [](QJsonObject& o) { o.insert("kind", "umbenannt"); })},
        {"no session", edited(good, [](QJsonObject& o) { o.remove("session"); })},
        {"session not a UUID", edited(good, [](QJsonObject& o) { o.insert("session", "Sitzung 1"); })},
        {"third program", edited(good, [](QJsonObject& o) { o.insert("program", 3); })},
        {"time as text", edited(good, [](QJsonObject& o) { o.insert("time_ms", "1765000000000"); })},
        {"child id zero", edited(good, [](QJsonObject& o) { o.insert("child_id", 0); })},
        {"no attempt UUID", edited(good, [](QJsonObject& o) { o.remove("uuid"); })},
        {"no attempt", edited(good, [](QJsonObject& o) { o.remove("attempt"); })},
        {"attempt without task",
         edited(good, [](QJsonObject& o) { edit_attempt(o, "task", QJsonValue::Undefined); })},
        {"fraction of a task", edited(good, [](QJsonObject& o) { edit_attempt(o, "task", 3.5); })},
        {"negative task", edited(good, [](QJsonObject& o) { edit_attempt(o, "task", -1); })},
        {"third sound mode", edited(good, [](QJsonObject& o) { edit_attempt(o, "sound_mode", "MP3"); })},
        {"offset as text", edited(good, [](QJsonObject& o) { edit_attempt(o, "offset_ms", "-42.5"); })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(record_item_from_line(c.line).has_value()) << c.name << ": " << c.line.toStdString();
    }
}

QStringList journals_in(const QTemporaryDir& dir) {
    // Journal names are the record's file name plus this suffix and a distinct part, as in
    // verlauf.sqlite.ungespeichert-1.jsonl below.
    return QDir(dir.path()).entryList({QStringLiteral("verlauf.sqlite.ungespeichert-*")}, QDir::Files);
}

TEST(RecordJournalTest, TwoRunsLeaveTwoPrivateJournalsThatAreReadInFull) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("verlauf.sqlite"));
    const std::vector<RecordItem> first = session_items();
    const std::vector<RecordItem> second = session_items();
    ASSERT_THAT(write_journal(record, first).toStdString(), IsEmpty());
    ASSERT_THAT(write_journal(record, second).toStdString(), IsEmpty());
    const QStringList files = journals_in(dir);
    // Two writes for the same record must give two files.
    ASSERT_THAT(files, SizeIs(2)) << "neither overwrote the other";
    for (const QString& file : files) {
        // Masks off owner and user read and write; any bit left over, such as group, other or
        // execute, fails the check.
        EXPECT_EQ(QFileInfo(dir.filePath(file)).permissions() &
                      ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions())
            << "only the user's own account may read the answers";
    }

    JournalContents contents = read_journals(record);
    EXPECT_THAT(contents.files, SizeIs(2));
    EXPECT_THAT(contents.set_aside, IsEmpty());
    // All ten items, five from each run, with none dropped or repeated.
    ASSERT_THAT(contents.items, SizeIs(first.size() + second.size()));
    for (const RecordItem& item : first) {
        EXPECT_NE(std::find(contents.items.begin(), contents.items.end(), item), contents.items.end());
    }
    // Only the files listed in contents.files are deleted.
    remove_journals(contents.files);
    EXPECT_THAT(journals_in(dir), IsEmpty());
}

TEST(RecordJournalTest, AJournalWithABrokenLineGivesItsGoodLinesAndIsSetAsideUnchanged) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("verlauf.sqlite"));
    const std::vector<RecordItem> items = session_items();
    const QString journal = dir.filePath(QStringLiteral("verlauf.sqlite.ungespeichert-1.jsonl"));
    // Two whole lines, then a third cut off partway through its first key, as an interrupted write
    // could leave.
    QByteArray bytes = record_item_line(items[0]) + '\n' + record_item_line(items[1]) + "\n{\"kind\":\"att";
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const JournalContents contents = read_journals(record);
    EXPECT_THAT(contents.items, ElementsAre(items[0], items[1]));
    // A set-aside journal is not listed in files, so remove_journals on this result would not
    // delete it.
    EXPECT_THAT(contents.files, IsEmpty());
    ASSERT_THAT(contents.set_aside, ElementsAre(journal + QStringLiteral(".beschaedigt")));
    QFile aside(contents.set_aside[0]);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The set-aside file keeps every byte, the cut-off tail included.
    EXPECT_EQ(aside.readAll(), bytes);
    EXPECT_THAT(read_journals(record).items, IsEmpty()) << "a journal set aside is not read again";
}

} // namespace
} // namespace klangor
