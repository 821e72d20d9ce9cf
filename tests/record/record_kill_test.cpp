/*
 * Starts a separate writer program on a temporary record, waits until it has acknowledged attempt
 * 40, kills it, and then opens the record itself. The writer reports its session on a line
 * beginning with "session " and each stored attempt's number on a line of its own. The record must
 * hold at least every acknowledged attempt, each equal to its numbered fixture, still show the
 * session as open, and pass SQLite's integrity check.
 */
#include "record/training_record.h"

#include "record_fixtures.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

// A program killed in the middle of a session: every attempt it had stored is still there, whole.
TEST(RecordKillTest, AKilledWriterLosesNoStoredAttempt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    QProcess writer;
    writer.start(QStringLiteral(RECORD_WRITER_CHILD), {path});
    ASSERT_TRUE(writer.waitForStarted());

    std::int64_t session = 0;
    int acknowledged = -1;
    // The loop ends at acknowledgment 40, when the writer exits, or after ten seconds without
    // output.
    while (acknowledged < 40 && writer.state() == QProcess::Running) {
        if (!writer.canReadLine() && !writer.waitForReadyRead(10'000)) {
            break;
        }
        while (writer.canReadLine()) {
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("session ")) {
                // mid(8) skips the eight characters of "session ".
                session = line.mid(8).toLongLong();
            } else {
                acknowledged = line.toInt();
            }
        }
    }
    writer.kill();
    writer.waitForFinished();
    ASSERT_GE(acknowledged, 40) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    TrainingRecord record(path);
    ASSERT_TRUE(record.available());
    const std::vector<AttemptRow> rows = record.session_attempts(session);
    // Attempts are numbered from 0, so acknowledging 40 means at least 41 rows.
    ASSERT_GE(rows.size(), static_cast<std::size_t>(acknowledged + 1));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        EXPECT_EQ(rows[n].attempt, trainer1_attempt(static_cast<int>(n))) << n;
    }
    // The session was never closed; the record shows it open rather than inventing an end.
    const std::vector<Child> children = record.children();
    ASSERT_FALSE(children.empty());
    EXPECT_FALSE(record.session_summaries(children[0].id).at(0).ended_ms.has_value());
    QSqlQuery check(QSqlDatabase::database(record.connection_name(), false));
    // integrity_check returns a single row "ok" for an undamaged file.
    ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
}

} // namespace
} // namespace klangor
