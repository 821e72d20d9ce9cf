#include "record/training_record.h"

#include "record/record_schema.h"

#include "record_fixtures.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class TrainingRecordTest : public ::testing::Test {
protected:
    // Every test gets its own QTemporaryDir, so no file is shared between tests.
    QString path() const { return dir.filePath(QStringLiteral("verlauf.sqlite")); }
    // Writes the given bytes where the record will look, before any TrainingRecord opens it. If
    // the ASSERT fails, it leaves only this helper, not the calling test.
    void write_file(const QByteArray& bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir dir;
    // Collects every notice the record reports through log.handler(). Tests that pass no handler
    // never look at it.
    NoticeLog log;
};

TEST_F(TrainingRecordTest, AttemptsOfBothTrainersReadBackFieldForField) {
    std::int64_t child_id = 0;
    std::vector<Attempt> written;
    {
        // The inner scope closes this record, so the reopen below reads only what actually reached
        // the file.
        TrainingRecord record(path(), log.handler());
        ASSERT_TRUE(record.available());
        // value() throws if add_child returned no id, which would end the test at once.
        child_id = record.add_child(QStringLiteral("Jörg")).value();
        const auto first = record.start_session(child_id, Program::klangor1, 1000).value();
        const auto second = record.start_session(child_id, Program::klangor2, 2000).value();
        written = {trainer1_attempt(1), trainer1_attempt(2), trainer2_attempt(3, -42.5),
                   trainer2_attempt(4, std::nullopt)};
        EXPECT_TRUE(record.add_attempt(first, written[0]));
        EXPECT_TRUE(record.add_attempt(first, written[1]));
        EXPECT_TRUE(record.add_attempt(second, written[2]));
        EXPECT_TRUE(record.add_attempt(second, written[3]));
        // Only the first session is ended. The second stays open, so its ended_ms must read back
        // as empty.
        EXPECT_TRUE(record.end_session(first, 1500));
    }
    TrainingRecord reopened(path(), log.handler());
    // The loop below compares by index, so it relies on rows coming back in the order they were
    // written, across both sessions.
    const std::vector<AttemptRow> rows = reopened.child_attempts(child_id);
    ASSERT_THAT(rows, SizeIs(4));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].attempt, written[i]) << i;
    }
    EXPECT_EQ(rows[0].program, Program::klangor1);
    EXPECT_EQ(rows[2].program, Program::klangor2);
    EXPECT_FALSE(rows[3].attempt.offset_ms.has_value());

    const std::vector<SessionSummary> sessions = reopened.session_summaries(child_id);
    ASSERT_THAT(sessions, SizeIs(2));
    EXPECT_EQ(sessions[0].ended_ms, 1500);
    EXPECT_FALSE(sessions[1].ended_ms.has_value());
    // Summaries come back in the order the sessions started, so sessions[0] is the klangor1
    // session with its two attempts.
    EXPECT_EQ(sessions[0].attempts, 2);
    EXPECT_THAT(log.notices, IsEmpty());
}

TEST_F(TrainingRecordTest, SessionCountsFirstAttemptsAndTheirHitsOnly) {
    // No handler is passed here, so notices are not checked.
    TrainingRecord record(path());
    // default_child gives the child named "Ohne Namen", as the children test shows.
    const auto child = record.default_child().value();
    const auto session = record.start_session(child, Program::klangor2, 0).value();
    // first & hit, first & miss, repeat & hit, first & hit
    for (const auto& [first, offset] :
         std::vector<std::pair<bool, double>>{{true, 10.0}, {true, 900.0}, {false, 10.0}, {true, 20.0}}) {
        Attempt a = trainer2_attempt(0, offset);
        a.first_attempt = first;
        record.add_attempt(session, a);
    }
    // Traced: all 4 attempts count, 3 are first attempts, and of those only the offsets 10 and 20
    // are hits, giving 2. The repeat hit at 10 does not count.
    const SessionSummary summary = record.session_summaries(child).at(0);
    EXPECT_EQ(summary.attempts, 4);
    EXPECT_EQ(summary.first_attempts, 3);
    EXPECT_EQ(summary.first_attempts_correct, 2);
}

// Names are trimmed, an existing name gives back its existing id, default_child stays the same,
// and a blank name gives no id.
TEST_F(TrainingRecordTest, ChildrenByNameWithOhneNamenAndNoDuplicates) {
    TrainingRecord record(path());
    const auto ohne = record.default_child();
    const auto mia = record.add_child(QStringLiteral("  Mia  "));
    EXPECT_EQ(record.add_child(QStringLiteral("Mia")), mia);
    EXPECT_EQ(record.default_child(), ohne);
    EXPECT_FALSE(record.add_child(QStringLiteral("   ")).has_value());
    std::vector<QString> names;
    for (const Child& c : record.children()) {
        names.push_back(c.name);
    }
    // Only two children remain, because the second "Mia" and the repeated default_child added no
    // rows.
    EXPECT_THAT(names, ElementsAre(QStringLiteral("Mia"), QStringLiteral("Ohne Namen")));
}

// Each child gets one session with one attempt, so exactly one attempt must remain after Anna is
// deleted.
TEST_F(TrainingRecordTest, DeletingAChildTakesItsSessionsAndAttemptsAndNothingElse) {
    TrainingRecord record(path());
    const auto anna = record.add_child(QStringLiteral("Anna")).value();
    const auto ben = record.add_child(QStringLiteral("Ben")).value();
    for (const auto child : {anna, ben}) {
        const auto session = record.start_session(child, Program::klangor1, 0).value();
        record.add_attempt(session, trainer1_attempt(1));
    }
    EXPECT_TRUE(record.delete_child(anna));
    EXPECT_FALSE(record.child(anna).has_value());
    EXPECT_THAT(record.child_attempts(anna), IsEmpty());
    EXPECT_THAT(record.session_summaries(anna), IsEmpty());
    EXPECT_THAT(record.child_attempts(ben), SizeIs(1));
    // Counting through a raw connection shows that the rows themselves are gone, not merely left
    // out of the record's queries.
    RawDatabase raw(path());
    QSqlQuery orphans(raw.db());
    ASSERT_TRUE(orphans.exec(QStringLiteral("SELECT COUNT(*) FROM attempts")) && orphans.next());
    EXPECT_EQ(orphans.value(0).toInt(), 1);
}

// Read over a separate connection: SQLite keeps the WAL journal mode in the file, so any
// connection reports it.
TEST_F(TrainingRecordTest, UsesWriteAheadLogging) {
    TrainingRecord record(path());
    RawDatabase raw(path());
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("wal"));
}

// Two records on one file take turns writing. Each write must succeed, and the first record must
// see all 10 attempts, including those written by the second.
TEST_F(TrainingRecordTest, TwoProgramsWriteTheSameFileInTurn) {
    TrainingRecord first(path());
    TrainingRecord second(path());
    const auto child = first.default_child().value();
    const auto s1 = first.start_session(child, Program::klangor1, 0).value();
    const auto s2 = second.start_session(child, Program::klangor2, 0).value();
    for (int n = 0; n < 5; ++n) {
        EXPECT_TRUE(first.add_attempt(s1, trainer1_attempt(n)));
        EXPECT_TRUE(second.add_attempt(s2, trainer2_attempt(n, 5.0)));
    }
    EXPECT_THAT(first.child_attempts(child), SizeIs(10));
}

// Kopfhörer is set twice, so the later value 185 must win while Lautsprecher keeps 12. The reopen
// proves both values were stored.
TEST_F(TrainingRecordTest, OutputLatencyIsKeptPerDevice) {
    {
        TrainingRecord record(path());
        EXPECT_FALSE(record.output_latency_ms(QStringLiteral("Kopfhörer")).has_value());
        EXPECT_TRUE(record.set_output_latency_ms(QStringLiteral("Kopfhörer"), 190));
        EXPECT_TRUE(record.set_output_latency_ms(QStringLiteral("Lautsprecher"), 12));
        EXPECT_TRUE(record.set_output_latency_ms(QStringLiteral("Kopfhörer"), 185));
    }
    TrainingRecord record(path());
    EXPECT_EQ(record.output_latency_ms(QStringLiteral("Kopfhörer")), 185);
    EXPECT_EQ(record.output_latency_ms(QStringLiteral("Lautsprecher")), 12);
}

// Files whose content is damaged; each is set aside and a new record begins.
struct CorruptCase {
    const char* name;
    // Kept as a function pointer so each case can build its bytes, for example a whole damaged
    // database, only when it runs.
    QByteArray (*bytes)(); // made when the case runs, not when the tests are listed
};

// Lets gtest show a failing case by its name rather than dumping the struct.
void PrintTo(const CorruptCase& c, std::ostream* out) {
    *out << c.name;
}

// Combines the fixture's folder and log with one CorruptCase per instance.
class CorruptFile : public TrainingRecordTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptFile, IsRenamedAsideWithOneNoticeAndANewRecordBegins) {
    const QByteArray bytes = GetParam().bytes();
    write_file(bytes);
    TrainingRecord record(path(), log.handler());
    // The record stays usable: the damaged file is moved out of the way rather than opened.
    EXPECT_TRUE(record.available());
    ASSERT_THAT(log.notices, SizeIs(1));
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr("beschädigt"));

    // The renamed file keeps the record's name with a suffix. Exactly one such file must exist,
    // and the notice must name it.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("verlauf.sqlite.beschaedigt-*")});
    ASSERT_THAT(aside, SizeIs(1));
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file set aside must hold the damaged bytes unchanged.
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr(aside[0].toStdString()));

    // A fresh record took the old file's place, so writing works at once.
    const auto child = record.default_child().value();
    const auto session = record.start_session(child, Program::klangor1, 0).value();
    EXPECT_TRUE(record.add_attempt(session, trainer1_attempt(1)));
}

// Builds a real record holding 200 attempts, then overwrites every third byte after SQLite's
// 100-byte header, so the file still starts like a database but its pages are damaged.
QByteArray damaged_database() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("good.sqlite"));
    {
        // Closed before the file is read, so the written rows are in the main database file when
        // its bytes are copied.
        TrainingRecord record(file);
        const auto session = record.start_session(record.default_child().value(), Program::klangor1, 0);
        for (int n = 0; n < 200; ++n) {
            record.add_attempt(session.value(), trainer1_attempt(n));
        }
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    // Keep the header, scribble over the pages behind it.
    for (qsizetype i = 100; i < bytes.size(); i += 3) {
        bytes[i] = static_cast<char>(0xA5);
    }
    return bytes;
}

// Text with no SQLite header at all.
QByteArray not_a_database() {
    return QByteArray("Einkaufsliste: Milch, Brot\n");
}

// A 16-byte magic string followed by 84 filler bytes, 100 bytes in all: a header with no pages
// behind it.
QByteArray header_only() {
    return QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\xff');
}

// Each instance takes its CorruptCase name as its test name, for example
// Records/CorruptFile.HeaderOnly.
INSTANTIATE_TEST_SUITE_P(Records, CorruptFile,
                         ::testing::Values(CorruptCase{"NotADatabase", not_a_database},
                                           CorruptCase{"HeaderOnly", header_only},
                                           CorruptCase{"DamagedPages", damaged_database}),
                         [](const ::testing::TestParamInfo<CorruptCase>& info) {
                             return std::string(info.param.name);
                         });

// Unlike the damaged cases, a zero-byte file is taken as a new record, with nothing renamed and no
// notice.
TEST_F(TrainingRecordTest, AnEmptyFileIsANewRecordWithoutNotice) {
    write_file({});
    TrainingRecord record(path(), log.handler());
    EXPECT_TRUE(record.available());
    EXPECT_THAT(log.notices, IsEmpty());
}

// What every unusable record must do: one notice, no crash, writes refused, reads empty.
void expect_unavailable(TrainingRecord& record, const NoticeLog& log) {
    // Every refused call below must return false or empty, and none may add a notice. The final
    // SizeIs(1) checks that after all of them.
    EXPECT_FALSE(record.available());
    ASSERT_THAT(log.notices, SizeIs(1));
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr("ohne Verlauf weiter"));
    EXPECT_FALSE(record.default_child().has_value());
    EXPECT_FALSE(record.start_session(1, Program::klangor1, 0).has_value());
    EXPECT_FALSE(record.add_attempt(1, trainer1_attempt(1)));
    EXPECT_FALSE(record.set_output_latency_ms(QStringLiteral("x"), 5));
    EXPECT_THAT(record.children(), IsEmpty());
    EXPECT_THAT(log.notices, SizeIs(1));
}

// A regular file stands where the folder should be, so the database path lies inside a file and
// cannot be created.
TEST_F(TrainingRecordTest, AFolderThatIsAFileGivesTheNotice) {
    write_file("kein Ordner");
    TrainingRecord record(path() + QStringLiteral("/verlauf.sqlite"), log.handler());
    expect_unavailable(record, log);
}

// Root ignores permission bits, so the check runs in a child process as an ordinary user.
TEST_F(TrainingRecordTest, AReadOnlyFolderGivesTheNotice) {
    const QString folder = dir.filePath(QStringLiteral("nur-lesen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder becomes readable and enterable but not writable, so no database can be created
    // inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // The temporary folder is opened to everyone, so the unprivileged user in the child process
    // can reach the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The body runs in a forked child. Its exit code carries the result: 0 only if
    // expect_unavailable recorded no failure there.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                // Exit code 2 means the switch to an ordinary user failed, and it fails the test
                // because only 0 is expected.
                std::_Exit(2);
            }
            TrainingRecord record(folder + QStringLiteral("/verlauf.sqlite"), log.handler());
            expect_unavailable(record, log);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// A full disk fails the write that needs more room, not the record: once there is room again, writing
// goes on, and nothing gives a notice meant for a record that cannot be used at all.
TEST_F(TrainingRecordTest, AFullDiskFailsTheWriteButNotTheRecord) {
    TrainingRecord record(path(), log.handler());
    const auto session = record.start_session(record.default_child().value(), Program::klangor1, 0).value();
    // Opens the record's own connection by name, because max_page_count applies only to the
    // connection that sets it.
    QSqlQuery query(QSqlDatabase::database(record.connection_name(), false));
    // Let the file grow no further, as on a full disk.
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_count")) && query.next());
    const int pages = query.value(0).toInt();
    // Limits the database to the pages it already has, so any write needing a new page fails.
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    int stored = 0;
    // Keeps adding attempts until one is refused, giving up after 5000 in case the limit never
    // bites.
    while (stored < 5000 && record.add_attempt(session, trainer1_attempt(stored))) {
        ++stored;
    }
    ASSERT_LT(stored, 5000) << "the page limit never took effect";
    EXPECT_TRUE(record.available());
    // While the limit stands, writing fails again, yet the record stays available.
    EXPECT_FALSE(record.add_attempt(session, trainer1_attempt(stored)));

    // Raising the limit again lets the very next write succeed on the same record.
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA max_page_count = 1073741823")));
    EXPECT_TRUE(record.add_attempt(session, trainer1_attempt(stored)));
    EXPECT_THAT(log.notices, IsEmpty());
    TrainingRecord reopened(path());
    // Exactly stored + 1 rows: the refused writes left nothing half-written behind.
    EXPECT_THAT(reopened.session_attempts(session), SizeIs(stored + 1));
}

// A file marked with a higher user_version must not be opened, migrated or renamed aside. The
// version read back afterwards must still be 99.
TEST_F(TrainingRecordTest, AFileOfANewerProgramIsLeftAlone) {
    {
        // The scope closes the raw connection before TrainingRecord opens the file.
        RawDatabase raw(path());
        QSqlQuery query(raw.db());
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE future (x)")));
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    TrainingRecord record(path(), log.handler());
    EXPECT_FALSE(record.available());
    ASSERT_THAT(log.notices, SizeIs(1));
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr("neueren Programmversion"));
    RawDatabase raw(path());
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 99);
}

// A record as the first version of the programs left it: no trainer 2 fields, no latency table.
void write_version_1_record(const QString& path) {
    RawDatabase raw(path);
    QSqlQuery query(raw.db());
    const char* statements[] = {
        "CREATE TABLE children (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, created_ms INTEGER NOT "
        "NULL)",
        "CREATE TABLE sessions (id INTEGER PRIMARY KEY, child_id INTEGER NOT NULL REFERENCES children(id) ON "
        "DELETE CASCADE, program INTEGER NOT NULL, started_ms INTEGER NOT NULL, ended_ms INTEGER)",
        "CREATE TABLE attempts (id INTEGER PRIMARY KEY, session_id INTEGER NOT NULL REFERENCES sessions(id) "
        "ON "
        "DELETE CASCADE, time_ms INTEGER NOT NULL, task INTEGER NOT NULL, tempo_ms REAL NOT NULL, "
        "articulation "
        "REAL NOT NULL, instrument TEXT NOT NULL, sound_mode TEXT NOT NULL, first_attempt INTEGER NOT NULL, "
        "correct INTEGER NOT NULL, answer_ms REAL)",
        "INSERT INTO children VALUES (1, 'Lütfiye', 0)",
        "INSERT INTO sessions VALUES (7, 1, 1, 1000, 9000)",
        "INSERT INTO attempts VALUES (1, 7, 1500, 12, 800.0, 0.55, 'piano.wav', 'MIDI', 1, 1, 950.0)",
        "PRAGMA user_version = 1",
    };
    // Each statement must succeed. On failure, the message shows the statement and SQLite's error
    // text.
    for (const char* statement : statements) {
        ASSERT_TRUE(query.exec(QString::fromUtf8(statement)))
            << statement << " " << query.lastError().text().toStdString();
    }
}

// Migration must keep the old ids (child 1, session 7) and their values, and must give no notice.
TEST_F(TrainingRecordTest, AVersion1RecordIsMigratedAndKeepsItsAttempts) {
    write_version_1_record(path());
    TrainingRecord record(path(), log.handler());
    ASSERT_TRUE(record.available());
    EXPECT_THAT(log.notices, IsEmpty());
    EXPECT_EQ(record.child(1)->name, QStringLiteral("Lütfiye"));

    const std::vector<AttemptRow> old_rows = record.session_attempts(7);
    ASSERT_THAT(old_rows, SizeIs(1));
    EXPECT_EQ(old_rows[0].attempt.task, 12);
    EXPECT_EQ(old_rows[0].attempt.answer_ms, 950.0);
    // Version 1 has no offset column, so migrated attempts read back with no offset.
    EXPECT_FALSE(old_rows[0].attempt.offset_ms.has_value());
    EXPECT_EQ(record.session_summaries(1).at(0).ended_ms, 9000);

    // What version 2 adds works on the migrated file.
    const auto session = record.start_session(1, Program::klangor2, 20000).value();
    // Trainer-2 attempts need the version-2 fields, so this write shows the migration added them.
    EXPECT_TRUE(record.add_attempt(session, trainer2_attempt(2, 17.0)));
    EXPECT_EQ(record.session_attempts(session).at(0).attempt.window_close_ms, 330.0);
    EXPECT_TRUE(record.set_output_latency_ms(QStringLiteral("Kopfhörer"), 190));

    RawDatabase raw(path());
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
    // After migration the file carries the current schema version.
    EXPECT_EQ(query.value(0).toInt(), k_record_schema_version);

    // Rows from before the shared record got a UUID each, distinct and well formed, like new rows.
    for (const char* table : {"children", "sessions", "attempts"}) {
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT uuid FROM %1").arg(QLatin1String(table))));
        QSet<QString> seen;
        while (query.next()) {
            const QString uuid = query.value(0).toString();
            // Each uuid must parse, be a random (version 4) UUID, and be unique within its table.
            EXPECT_FALSE(QUuid::fromString(uuid).isNull()) << table << " " << uuid.toStdString();
            EXPECT_EQ(QUuid::fromString(uuid).version(), QUuid::Random) << uuid.toStdString();
            EXPECT_FALSE(seen.contains(uuid));
            seen.insert(uuid);
        }
        // Guards against an empty table, in which the checks above would pass without checking
        // anything.
        EXPECT_FALSE(seen.isEmpty()) << table;
    }
}

// A deleted child leaves only its UUID behind, for the shared record to delete it there too.
TEST_F(TrainingRecordTest, DeletingAChildQueuesItsErasureByUuid) {
    // Deleting a child must leave its uuid in the erasures table and remove its attempts.
    TrainingRecord record(path(), log.handler());
    const auto child = record.add_child(QStringLiteral("Mia")).value();
    const auto session = record.start_session(child, Program::klangor1, 1000).value();
    ASSERT_TRUE(record.add_attempt(session, trainer1_attempt(1)));
    RawDatabase raw(path());
    QSqlQuery query(raw.db());
    // The uuid is read before deletion, because afterwards the child row is gone.
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT uuid FROM children WHERE name = 'Mia'")) && query.next());
    const QString uuid = query.value(0).toString();
    // Ends the open SELECT so the raw connection holds no active read while the record deletes.
    query.finish();

    ASSERT_TRUE(record.delete_child(child));
    // Exactly one erasure row, carrying the deleted child's uuid.
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT uuid FROM erasures")) && query.next());
    EXPECT_EQ(query.value(0).toString(), uuid);
    EXPECT_FALSE(query.next());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM attempts")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

} // namespace
} // namespace klangor
