/*
 * Writes a made-up practice history into a SQLite record. The child is added first through
 * TrainingRecord, which goes out of scope before a named Qt SQL connection opens the same file.
 * That connection inserts every session and attempt inside one transaction, reusing two prepared
 * statements for each row. SampleWriter holds both statements and a Mersenne Twister seeded from
 * the plan. A progress value rises from 0 on the first day to 1 on the last and tilts the random
 * draws toward faster and more accurate answers. A failed insert or commit rolls everything back
 * and yields -1.
 */
#include "tools/sample_record.h"

#include "record/training_record.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <random>

namespace klangor {
namespace {

// Milliseconds in one day; day d's sessions are placed d of these after first_day_ms.
constexpr std::int64_t k_day_ms = 24LL * 3600 * 1000;
// Picked with task % 3, so a given task always gets the same instrument.
constexpr const char* k_instruments[] = {"piano.wav", "marimba.wav", "koto.wav"};

// Holds references to statements prepared by write_sample_record and must not outlive them.
struct SampleWriter {
    QSqlQuery& session_insert;
    QSqlQuery& attempt_insert;
    std::mt19937 random;

    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    }

    // Binds the four placeholders in the order of the sessions INSERT; only a successful exec
    // writes the new row id to *id.
    bool session(std::int64_t child, int program, std::int64_t start, std::int64_t end, std::int64_t* id) {
        session_insert.bindValue(0, QVariant::fromValue<qint64>(child));
        session_insert.bindValue(1, program);
        session_insert.bindValue(2, QVariant::fromValue<qint64>(start));
        session_insert.bindValue(3, QVariant::fromValue<qint64>(end));
        if (!session_insert.exec()) {
            return false;
        }
        *id = session_insert.lastInsertId().toLongLong();
        return true;
    }

    // progress: 0 on the first day, 1 on the last.
    bool attempts(std::int64_t session, int program, std::int64_t start, int count, double progress) {
        // When repeat is set, the next attempt keeps the previous task and is written with
        // first_attempt 0.
        bool repeat = false;
        int task = 0;
        for (int i = 0; i < count; ++i) {
            const double tempo = 900.0;
            if (!repeat) {
                // The generator's raw output taken modulo 56 gives a task from 0 to 55.
                task = static_cast<int>(random() % 56);
            }
            // Values follow the attempts INSERT's column order; the last five are appended after
            // scoring. Attempts are 15 s apart, so attempt 3 is at start + 45000.
            QVariantList values{QVariant::fromValue<qint64>(session),
                                QVariant::fromValue<qint64>(start + i * 15'000LL),
                                task,
                                tempo,
                                program == 1 ? 0.55 : 0.6,
                                QString::fromLatin1(k_instruments[task % 3]),
                                QStringLiteral("MIDI"),
                                repeat ? 0 : 1};
            // Whatever a program leaves unset is bound as an empty QVariant: trainer 1 rows get no
            // offset or window, and trainer 2 rows get no answer time.
            QVariant answer, offset, open, close;
            bool correct = false;
            if (program == 1) {
                // The chance of a correct answer is 0.5 at progress 0 and 0.85 at progress 1. The
                // answer time is drawn from 500 to 2500 ms at first and from 500 to 1500 ms on the
                // last day.
                correct = uniform(0.0, 1.0) < 0.5 + 0.35 * progress;
                answer = uniform(500.0, 2500.0 - 1000.0 * progress);
            } else {
                // With tempo 900, even tasks open the window at -270 ms and odd tasks at -135 ms;
                // every window closes at 270 ms.
                const double open_ms = -0.3 * tempo * (task % 2 == 0 ? 1.0 : 0.5);
                const double close_ms = 0.6 * tempo * 0.5;
                open = open_ms;
                close = close_ms;
                // In about 6% of attempts there is no press: offset stays empty and the attempt
                // counts as wrong.
                if (uniform(0.0, 1.0) > 0.06) {
                    const double press =
                        std::normal_distribution<double>(220.0 - 180.0 * progress, 120.0)(random);
                    offset = std::round(press);
                    correct = press > open_ms && press < close_ms;
                }
            }
            values << (correct ? 1 : 0) << answer << offset << open << close;
            for (int v = 0; v < values.size(); ++v) {
                attempt_insert.bindValue(v, values[v]);
            }
            if (!attempt_insert.exec()) {
                return false;
            }
            // Trainer 2 plays a missed pattern again; trainer 1 always draws a new pair.
            repeat = program == 2 && !correct;
        }
        return true;
    }
};

} // namespace

std::int64_t write_sample_record(const QString& path, const SampleRecordPlan& plan) {
    // The record object is scoped so it is closed before the raw connection below opens the file.
    // A missing id becomes -1.
    std::int64_t child = -1;
    {
        TrainingRecord record(path);
        child = record.add_child(plan.child_name).value_or(-1);
    }
    if (child < 0) {
        return -1;
    }
    const QString connection = QStringLiteral("klangor-sample-record");
    bool ok = false;
    {
        // The db handle lives inside this block so it is gone before removeDatabase drops the
        // named connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open() && db.transaction()) {
            QSqlQuery session_insert(db);
            QSqlQuery attempt_insert(db);
            session_insert.prepare(QStringLiteral(
                "INSERT INTO sessions (child_id, program, started_ms, ended_ms) VALUES (?, ?, ?, ?)"));
            attempt_insert.prepare(QStringLiteral(
                "INSERT INTO attempts (session_id, time_ms, task, tempo_ms, articulation, instrument, "
                "sound_mode,"
                " first_attempt, correct, answer_ms, offset_ms, window_open_ms, window_close_ms)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            SampleWriter writer{session_insert, attempt_insert, std::mt19937(plan.seed)};
            ok = true;
            for (int day = 0; day < plan.days && ok; ++day) {
                // For example, with 7 days, day 3 gets 3/6 = 0.5. A single-day plan gets 1.
                const double progress = plan.days > 1 ? static_cast<double>(day) / (plan.days - 1) : 1.0;
                for (int s = 0; s < plan.sessions_per_day && ok; ++s) {
                    // Programs alternate within a day: session 0 is program 1, session 1 is
                    // program 2, and so on.
                    const int program = s % 2 + 1;
                    // Session s starts 15 + s hours after that day's mark. Its end allows 15 s per
                    // attempt, so 24 attempts end 360000 ms later.
                    const std::int64_t start = plan.first_day_ms + day * k_day_ms + (15 + s) * 3'600'000LL;
                    const std::int64_t end = start + plan.attempts_per_session * 15'000LL;
                    std::int64_t session = 0;
                    ok = writer.session(child, program, start, end, &session) &&
                         writer.attempts(session, program, start, plan.attempts_per_session, progress);
                }
            }
            // A failed commit also yields false. After any failed insert, the transaction is
            // rolled back.
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // The child id is returned only when every insert and the commit succeeded.
    return ok ? child : -1;
}

} // namespace klangor
