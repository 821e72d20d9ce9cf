/*
 * Tests a training record whose writes run on a background record thread: answers given to a
 * SessionRecorder wait in memory while the file cannot be written, are tried again, and reach the
 * file once writing works, with one notice when trouble starts and one when it ends. A fault hook
 * in the options lets a test return a SQLite result code, or change the connection, before a write
 * or after a commit. Other tests hold the lock from a second connection, leave answers in a
 * journal at shutdown for the next start to add once, and set a broken journal aside. The last
 * test checks which result codes count as refused.
 */
#include "record/record_writer.h"

#include "record/record_journal.h"
#include "record/session_recorder.h"
#include "record/training_record.h"

#include "record_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace klangor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Retries in milliseconds rather than seconds, and a notice at the first failure.
RecordWriter::Options quick(std::function<int(RecordFaultPoint, QSqlDatabase&)> fault = {}) {
    // A notice_after of 0ms makes the first failed try produce a notice at once, so tests can wait
    // for it without depending on time; the short retry limits keep each eventually() wait brief.
    return {.first_retry = 1ms,
            .longest_retry = 20ms,
            .notice_after = 0ms,
            .busy_wait = 10ms,
            .fault = std::move(fault)};
}

// Another program's connection that holds the record's write lock until released.
class WriteLock {
public:
    // A separate connection to the same file; BEGIN EXCLUSIVE keeps the record's writer out until
    // ROLLBACK, and held_ tells the test whether the lock was actually taken before it relies on
    // it.
    explicit WriteLock(const QString& path) : raw_(path, QStringLiteral("lock")) {
        QSqlQuery query(raw_.db());
        held_ = query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~WriteLock() { release(); }
    bool held() const { return held_; }
    // Guarded by held_, so calling it early and then again from the destructor rolls back only
    // once.
    void release() {
        if (held_) {
            QSqlQuery(raw_.db()).exec(QStringLiteral("ROLLBACK"));
            held_ = false;
        }
    }

private:
    RawDatabase raw_;
    bool held_ = false;
};

// Reads the file through its own connection rather than the TrainingRecord, so it shows what is
// really stored; on error it adds a failure and returns -1, so the caller's equality check fails
// as well.
int count_rows(const QString& path, const QString& table) {
    RawDatabase raw(path, QStringLiteral("count"));
    QSqlQuery query(raw.db());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !query.next()) {
        ADD_FAILURE() << query.lastError().text().toStdString();
        return -1;
    }
    return query.value(0).toInt();
}

// Matches both the journals the writer leaves and the ones tests write by hand, since all share
// this prefix.
QStringList journals_in(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList({QStringLiteral("verlauf.sqlite.ungespeichert-*")}, QDir::Files);
}

// Lets tests compare stored answers by their attempts alone, in the order the rows come back.
std::vector<Attempt> attempts_of(const std::vector<AttemptRow>& rows) {
    std::vector<Attempt> attempts;
    for (const AttemptRow& row : rows) {
        attempts.push_back(row.attempt);
    }
    return attempts;
}

class RecordWriterTest : public ::testing::Test {
protected:
    RecordWriterTest() {
        // The file exists and is up to date before any test holds its lock, as it is once a program ran.
        TrainingRecord prepare(path);
    }

    // The recorder is built on the record just made, and written counts every call of the written
    // handler.
    void open(RecordWriter::Options options = quick()) {
        record.emplace(path, log.handler(), std::move(options));
        record->set_written_handler([this] { ++written; });
        recorder.emplace(*record, Program::klangor1);
    }
    // The program ends.
    void close() {
        // The recorder goes first because it refers to the record; destroying the record ends the
        // program's writes, and what could not be written then ends up in a journal, as a later
        // test shows.
        recorder.reset();
        record.reset();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    NoticeLog log;
    int written = 0;
    std::optional<TrainingRecord> record;
    std::optional<SessionRecorder> recorder;
};

TEST_F(RecordWriterTest, AnswersWaitWhileAnotherProgramHoldsTheLockAndAreWrittenOnceItLetsGo) {
    open();
    WriteLock lock(path);
    ASSERT_TRUE(lock.held());
    std::vector<Attempt> given;
    for (int n = 0; n < 4; ++n) {
        given.push_back(trainer1_attempt(n));
        // Returns while the lock is held: the answer only waits in memory.
        EXPECT_TRUE(recorder->record_attempt(given.back()));
    }
    EXPECT_EQ(record->writes_waiting(), 5U) << "the session's start and its four answers";
    // The notice comes while the lock is still held, because notice_after is zero.
    ASSERT_TRUE(eventually([&] { return !log.notices.isEmpty(); }));
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr("aufbewahrt"));
    EXPECT_EQ(written, 0);

    lock.release();
    // After release the backlog drains and a second notice reports recovery; both conditions are
    // awaited together.
    ASSERT_TRUE(eventually([&] { return record->writes_waiting() == 0 && log.notices.size() == 2; }));
    EXPECT_THAT(log.notices[1].toStdString(), HasSubstr("wieder gespeichert"));
    EXPECT_GE(written, 1);
    // All four answers arrive, in the order given.
    EXPECT_EQ(attempts_of(record->child_attempts(recorder->child_id().value())), given);
    EXPECT_TRUE(record->available());
    close();
    EXPECT_THAT(log.notices, SizeIs(2)) << "one notice each way";
    EXPECT_THAT(journals_in(dir), IsEmpty());
}

// SQLite's answers for a write that may succeed later, each failing the first three tries.
struct PassingFailure {
    const char* name;
    int code;
};

// Runs the same test once for each code in the list below.
class PassingFailureTest : public RecordWriterTest, public ::testing::WithParamInterface<PassingFailure> {};

TEST_P(PassingFailureTest, IsTriedAgainUntilItPassesAndLosesNothing) {
    std::atomic<int> failed{0};
    // The hook runs on the record thread, hence the atomic counter; it fails only the first three
    // before_write tries, with the parameter's code, then lets every write pass.
    open(quick([&failed](RecordFaultPoint point, QSqlDatabase&) {
        if (point != RecordFaultPoint::before_write || failed >= 3) {
            return 0;
        }
        ++failed;
        return GetParam().code;
    }));
    for (int n = 0; n < 3; ++n) {
        recorder->record_attempt(trainer1_attempt(n));
    }
    ASSERT_TRUE(eventually([&] { return record->writes_waiting() == 0 && log.notices.size() == 2; }));
    EXPECT_EQ(failed, 3);
    // A failure reported by the hook gives a different first notice than a held lock does.
    EXPECT_THAT(log.notices[0].toStdString(), HasSubstr("gerade nicht gespeichert"));
    EXPECT_THAT(log.notices[1].toStdString(), HasSubstr("wieder gespeichert"));
    EXPECT_EQ(attempts_of(record->child_attempts(recorder->child_id().value())),
              (std::vector<Attempt>{trainer1_attempt(0), trainer1_attempt(1), trainer1_attempt(2)}));
    close(); // the record thread still calls the hook at the end, which reads this test's locals
}

// 778 and 1034 are extended forms of code 10 (10 + 256 × 3 and 10 + 256 × 4).
INSTANTIATE_TEST_SUITE_P(
    Failures, PassingFailureTest,
    ::testing::Values(PassingFailure{"DiskFull", 13}, PassingFailure{"Busy", 5}, PassingFailure{"Locked", 6},
                      PassingFailure{"NetworkFolderWriteError", 778},
                      PassingFailure{"NetworkFolderSyncError", 1034}, PassingFailure{"CannotOpen", 14}),
    [](const ::testing::TestParamInfo<PassingFailure>& info) { return std::string(info.param.name); });

// The disk is full for real: SQLite itself refuses to let the file grow, in the middle of a backlog.
TEST_F(RecordWriterTest, AFullDiskKeepsTheAnswersUntilThereIsRoomAgain) {
    std::atomic<bool> full{true};
    std::atomic<int> tries{0};
    // While full, each write first caps max_page_count at the current page_count, so SQLite
    // refuses any write that needs a new page; once full is false the cap is raised again.
    open(quick([&](RecordFaultPoint point, QSqlDatabase& db) {
        if (point == RecordFaultPoint::before_write) {
            ++tries;
            QSqlQuery query(db);
            if (full) {
                query.exec(QStringLiteral("PRAGMA page_count"));
                const int pages = query.next() ? query.value(0).toInt() : 1;
                query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
            } else {
                query.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
            }
        }
        return 0;
    }));
    std::vector<Attempt> given;
    // Three hundred answers build a backlog large enough that writing it needs more pages than the
    // capped file has.
    for (int n = 0; n < 300; ++n) {
        given.push_back(trainer1_attempt(n));
        recorder->record_attempt(given.back());
    }
    ASSERT_TRUE(eventually([&] { return !log.notices.isEmpty(); })) << "the backlog never filled the file";
    EXPECT_GT(record->writes_waiting(), 0U);
    full = false;
    ASSERT_TRUE(eventually([&] { return record->writes_waiting() == 0 && log.notices.size() == 2; }));
    // At least one refused try and one that passed.
    EXPECT_GE(tries, 2);
    EXPECT_EQ(attempts_of(record->child_attempts(recorder->child_id().value())), given);
    close(); // the record thread still calls the hook at the end, which reads this test's locals
}

// The commit went through, but the record thread was told it failed (an I/O error on a network folder
// after the data reached the server): trying again must not write anything twice.
TEST_F(RecordWriterTest, ARetryAfterAnUnclearFailureWritesNothingTwice) {
    std::atomic<int> unclear{0};
    // Code 10 after the commit means the rows were stored but the writer believes they were not,
    // twice in a row.
    open(quick([&unclear](RecordFaultPoint point, QSqlDatabase&) {
        if (point != RecordFaultPoint::after_commit || unclear >= 2) {
            return 0;
        }
        ++unclear;
        return 10; // SQLITE_IOERR
    }));
    recorder->record_attempt(trainer1_attempt(1));
    recorder->record_attempt(trainer1_attempt(2));
    ASSERT_TRUE(eventually([&] { return unclear == 2 && record->writes_waiting() == 0; }));
    // The session ends only after the retries, so its end must update the session row stored
    // during an unclear commit.
    recorder->end_session();
    ASSERT_TRUE(record->wait_for_writes(30s));
    // Exactly two answers and one session: the retries did not add the already committed rows
    // again.
    EXPECT_EQ(count_rows(path, QStringLiteral("attempts")), 2);
    EXPECT_EQ(count_rows(path, QStringLiteral("sessions")), 1);
    const std::vector<SessionSummary> sessions = record->session_summaries(recorder->child_id().value());
    ASSERT_THAT(sessions, SizeIs(1));
    EXPECT_TRUE(sessions[0].ended_ms.has_value());
    close(); // the record thread still calls the hook at the end, which reads this test's locals
}

TEST_F(RecordWriterTest, WhatCannotBeWrittenAtTheEndWaitsInAJournalThatTheNextStartAdds) {
    QByteArray journal_bytes;
    {
        // The lock is held for the whole first run, so nothing reaches the file before close.
        WriteLock lock(path);
        ASSERT_TRUE(lock.held());
        open();
        for (int n = 0; n < 3; ++n) {
            recorder->record_attempt(trainer1_attempt(n));
        }
        close();
        const QStringList journals = journals_in(dir);
        ASSERT_THAT(journals, SizeIs(1));
        const QFileInfo info(dir.filePath(journals[0]));
        // No group or other permission bits: only the owner can read or write the journal.
        EXPECT_EQ(info.permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        journal_bytes = file.readAll();
        EXPECT_EQ(journal_bytes.count('\n'), 5) << "the session's start, three answers and its end";
    }
    EXPECT_EQ(count_rows(path, QStringLiteral("attempts")), 0);

    // The next start adds the journal's items to the file.
    open();
    ASSERT_TRUE(record->wait_for_writes(30s));
    const std::vector<Child> children = record->children();
    ASSERT_THAT(children, SizeIs(1));
    // No child was chosen in the first run, so its answers come back under this name.
    EXPECT_EQ(children[0].name, QStringLiteral("Ohne Namen"));
    EXPECT_EQ(attempts_of(record->child_attempts(children[0].id)),
              (std::vector<Attempt>{trainer1_attempt(0), trainer1_attempt(1), trainer1_attempt(2)}));
    // The journal is removed once added, which happens on the record thread, hence the wait.
    ASSERT_TRUE(eventually([&] { return journals_in(dir).isEmpty(); }));
    close();

    // The same journal once more, as if two programs had started at once and both read it.
    QFile again(dir.filePath(QStringLiteral("verlauf.sqlite.ungespeichert-again.jsonl")));
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write(journal_bytes);
    again.close();
    open();
    ASSERT_TRUE(record->wait_for_writes(30s));
    close();
    EXPECT_EQ(count_rows(path, QStringLiteral("attempts")), 3);
    EXPECT_EQ(count_rows(path, QStringLiteral("sessions")), 1);
    EXPECT_THAT(journals_in(dir), IsEmpty());
    EXPECT_THAT(log.notices, IsEmpty()) << "the program ended before the lock was told as lasting";
}

TEST_F(RecordWriterTest, ABrokenJournalIsSetAsideWithOneNoticeAndItsGoodLinesAreAdded) {
    // A hand-made journal: a session start, one answer, then a line of control bytes and cut-off
    // JSON.
    const QString session = new_row_uuid();
    RecordItem start{.kind = RecordItem::Kind::start_session, .session_uuid = session, .time_ms = 5'000};
    RecordItem answer = start;
    answer.kind = RecordItem::Kind::attempt;
    answer.attempt_uuid = new_row_uuid();
    answer.attempt = trainer1_attempt(9);
    const QString journal = dir.filePath(QStringLiteral("verlauf.sqlite.ungespeichert-kaputt.jsonl"));
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(record_item_line(start) + '\n' + record_item_line(answer) + "\n\x01\x02{\"kind\n");
    }
    open();
    // One notice names the file the broken journal was renamed to.
    ASSERT_TRUE(eventually([&] { return !log.notices.isEmpty(); }));
    ASSERT_TRUE(record->wait_for_writes(30s));
    EXPECT_THAT(log.notices[0].toStdString(),
                HasSubstr("verlauf.sqlite.ungespeichert-kaputt.jsonl.beschaedigt"));
    EXPECT_TRUE(QFileInfo::exists(journal + QStringLiteral(".beschaedigt")));
    EXPECT_FALSE(QFileInfo::exists(journal));
    // The two good lines are still added despite the broken one.
    EXPECT_EQ(attempts_of(record->child_attempts(recorder->child_id().value())),
              std::vector<Attempt>{trainer1_attempt(9)});
    close();
    // A second start must not read the set-aside file again; processEvents lets any queued notice
    // arrive before the count below.
    open();
    QCoreApplication::processEvents();
    close();
    EXPECT_THAT(log.notices, SizeIs(1));
}

// The adult deletes a child while its answers cannot be written: they go with it, and none of them turns up
// under "Ohne Namen" once writing works again.
TEST_F(RecordWriterTest, AChildDeletedHereTakesItsWaitingAnswersWithIt) {
    std::atomic<bool> failing{true};
    // While failing is true every write is refused with 13.
    open(quick([&failing](RecordFaultPoint point, QSqlDatabase&) {
        return point == RecordFaultPoint::before_write && failing ? 13 : 0;
    }));
    const auto mia = record->add_child(QStringLiteral("Mia")).value();
    recorder->choose_child(mia);
    recorder->record_attempt(trainer1_attempt(1));
    recorder->record_attempt(trainer1_attempt(2));
    ASSERT_TRUE(eventually([&] { return !log.notices.isEmpty(); }));
    // Mia is deleted while her two answers still wait in memory.
    ASSERT_TRUE(record->delete_child(mia));
    recorder->child_deleted(mia);
    // After child_deleted the recorder records for another child, whose answer must be the only
    // one stored.
    recorder->record_attempt(trainer1_attempt(3));
    failing = false;
    ASSERT_TRUE(eventually([&] { return record->writes_waiting() == 0; }));
    EXPECT_EQ(attempts_of(record->child_attempts(recorder->child_id().value())),
              std::vector<Attempt>{trainer1_attempt(3)});
    // One row in the whole table shows Mia's waiting answers were dropped, not moved elsewhere.
    EXPECT_EQ(count_rows(path, QStringLiteral("attempts")), 1);
    close(); // the record thread still calls the hook at the end, which reads this test's locals
}

// Only 19 and its extended forms 787 and 2067, plus 20 and 18, count as refused; every other code,
// including -1 and the extended forms 517 and 266, may pass on a later try.
TEST(RecordWriteFailureTest, OnlyARowRefusedForWhatItHoldsCannotPass) {
    struct Case {
        int code;
        WriteFailure expected;
    };
    // SQLite's result codes, primary and extended (primary + 256 × n).
    for (const Case c :
         {Case{5, WriteFailure::may_pass}, Case{517, WriteFailure::may_pass}, Case{6, WriteFailure::may_pass},
          Case{8, WriteFailure::may_pass}, Case{10, WriteFailure::may_pass},
          Case{266, WriteFailure::may_pass}, Case{13, WriteFailure::may_pass},
          Case{14, WriteFailure::may_pass}, Case{-1, WriteFailure::may_pass}, Case{19, WriteFailure::refused},
          Case{787, WriteFailure::refused}, Case{2067, WriteFailure::refused},
          Case{20, WriteFailure::refused}, Case{18, WriteFailure::refused}}) {
        EXPECT_EQ(classify_write_failure(c.code), c.expected) << c.code;
    }
}

} // namespace
} // namespace klangor
