// The shared record's sync against a private PostgreSQL server that this program starts on 127.0.0.1:
//   bench_record_sync [attempts]            sends `attempts` (default 10000) into an empty server: time,
//   batches;
//                                           then the same again while the GUI thread writes an attempt every
//                                           100 ms and ticks every 5 ms: its longest stall
//   bench_record_sync --loop SECONDS        keeps syncing 10000 attempts into fresh databases for that long,
//                                           to run bench_playback_timing beside it
#include "record/record_sync.h"
#include "record/training_record.h"

#include "pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using klangor::RecordSync;

// A local record with one child and session holding `count` attempts, written in one transaction.
bool make_record(const QString& path, int count) {
    {
        // The inner block ends the TrainingRecord before a second, direct connection opens the
        // same file.
        klangor::TrainingRecord record(path);
        const auto child = record.add_child(QStringLiteral("Mia"));
        // Setup fails when either the child or its session cannot be made.
        if (!child || !record.start_session(*child, klangor::Program::klangor1, 1'765'000'000'000)) {
            return false;
        }
    }
    const QString name = QStringLiteral("bench-fill");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // ok carries the open's result, so the && below skips the INSERT when the file did not
        // open.
        ok = db.open();
        QSqlQuery query(db);
        // A recursive CTE yields k = 1..count, so every row goes in with one statement and thus
        // one transaction. For k = 3, time_ms is 1765000021000, task 3, correct false (3 % 3 is 0)
        // and answer_ms 403; for k = 12345 the uuid ends in 000000012345, since substr keeps the
        // last 12 characters of the padded number.
        ok = ok &&
             query.exec(
                 QStringLiteral(
                     "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1)"
                     " INSERT INTO attempts (session_id, time_ms, task, tempo_ms, articulation, instrument,"
                     " sound_mode, first_attempt, correct, answer_ms, uuid) SELECT 1, 1765000000000 + k * "
                     "7000,"
                     " k % 56, 600, 0.55, 'piano.wav', 'MIDI', 1, k % 3 <> 0, 400 + k,"
                     " '00000000-0000-4000-8000-' || substr('000000000000' || k, -12) FROM n")
                     .arg(count));
        db.close();
    }
    // Called only after the block, once no QSqlDatabase or QSqlQuery still refers to the named
    // connection.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

klangor::SharedRecordConfig config_for(PgServer& server, const QString& database) {
    klangor::SharedRecordConfig config;
    config.enabled = true;
    config.connection = server.tls_connection(database, QStringLiteral("bench"));
    return config;
}

// Both steps must succeed; the && skips the login when the database cannot be made.
bool fresh_database(PgServer& server, const QString& database) {
    return server.create_shared_database(database) &&
           server.add_login(QStringLiteral("bench"), QStringLiteral("b"));
}

// Returns an exit code: 0 only when every generated attempt was sent.
int send_into_empty_server(PgServer& server, QTemporaryDir& dir, int attempts) {
    const QString path = dir.filePath(QStringLiteral("empty.sqlite"));
    if (!make_record(path, attempts) || !fresh_database(server, QStringLiteral("leer"))) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(server.error()));
        return 1;
    }
    RecordSync sync(path, config_for(server, QStringLiteral("leer")));
    QElapsedTimer timer;
    timer.start();
    const RecordSync::Result result = sync.sync_once();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // max(1, batches) keeps the per-batch figure from dividing by zero when no batch ran.
    std::printf(
        "empty server: %d attempts sent in %.0f ms (%d batches of up to %d, %.1f ms per batch), state %d, "
        "%d rows pulled back\n",
        result.sent, ms, result.batches, RecordSync::k_batch_rows, ms / std::max(1, result.batches),
        static_cast<int>(result.status.state), result.pulled);
    return result.sent == attempts ? 0 : 1;
}

// The GUI thread's part in an exercise while the worker syncs: a tick every 5 ms, an attempt every 100 ms.
// With `baseline_ticks`, the same GUI loop runs that many ticks without any sync, for comparison.
int stall_during_sync(PgServer& server, QTemporaryDir& dir, int attempts, int baseline_ticks = 0) {
    // The baseline and the measured run each get their own file and database, so neither starts
    // with the other's rows.
    const QString name = baseline_ticks > 0 ? QStringLiteral("ohne") : QStringLiteral("stall");
    const QString path = dir.filePath(name + QStringLiteral(".sqlite"));
    if (!make_record(path, attempts) || !fresh_database(server, name)) {
        return 1;
    }
    klangor::TrainingRecord record(path);
    // This session takes the GUI thread's own writes; when it cannot be made, the ticks still run
    // but write nothing.
    const auto session = record.start_session(1, klangor::Program::klangor1, 1'766'000'000'000);
    std::atomic<bool> syncing{true};
    // In the baseline the worker returns at once and the quit test below counts ticks instead of
    // watching this flag.
    if (baseline_ticks > 0) {
        syncing.store(false);
    }
    RecordSync::Result result;
    double sync_ms = 0.0;
    std::thread worker([&] {
        if (baseline_ticks > 0) {
            return;
        }
        QElapsedTimer timer;
        timer.start();
        {
            // The sync lives in its own scope, so its teardown falls inside sync_ms and ends
            // before the flag is cleared.
            RecordSync sync(path, config_for(server, name));
            result = sync.sync_once();
        }
        sync_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        syncing.store(false, std::memory_order_release); // publishes result and sync_ms
    });
    QElapsedTimer clock;
    clock.start();
    // The first gap is measured from here, so a slow first timeout also shows as a stall.
    qint64 last_tick_ns = clock.nsecsElapsed();
    std::vector<double> gaps_ms;
    std::vector<double> writes_ms;
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // From tick to tick, so a write that waits inside the handler counts as the stall it is.
        gaps_ms.push_back(static_cast<double>(now - last_tick_ns) / 1e6 - 5.0);
        last_tick_ns = now;
        // Every 20th tick at 5 ms makes one attempt per 100 ms.
        if (++ticks % 20 == 0 && session) {
            klangor::Attempt attempt;
            // Adding the tick count gives each written attempt its own time.
            attempt.time_ms = 1'766'000'000'000 + ticks;
            attempt.instrument = "piano.wav";
            const qint64 before = clock.nsecsElapsed();
            record.add_attempt(*session, attempt);
            writes_ms.push_back(static_cast<double>(clock.nsecsElapsed() - before) / 1e6);
        }
        // The acquire load pairs with the worker's release store, so once it reads false, result
        // and sync_ms are complete.
        if (baseline_ticks > 0 ? ticks >= baseline_ticks : !syncing.load(std::memory_order_acquire)) {
            QCoreApplication::quit();
        }
    });
    tick.start(5);
    // The event loop runs until the timer's handler calls quit; only then is the worker joined.
    QCoreApplication::exec();
    worker.join();
    std::sort(gaps_ms.begin(), gaps_ms.end());
    std::sort(writes_ms.begin(), writes_ms.end());
    // Picks by truncated index share * (n - 1): 700 gaps at 0.99 give index 692; an empty list
    // gives 0.
    const auto at = [](const std::vector<double>& values, double share) {
        return values.empty()
                   ? 0.0
                   : values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
    };
    std::printf(
        "during a sync of %d attempts (%.0f ms, %d batches): GUI thread longest stall %.2f ms beyond its "
        "5 ms tick (99th percentile %.2f ms, %zu ticks); its attempt writes: longest %.2f ms, median "
        "%.2f ms (%zu writes)\n",
        result.sent, sync_ms, result.batches, gaps_ms.empty() ? 0.0 : gaps_ms.back(), at(gaps_ms, 0.99),
        gaps_ms.size(), writes_ms.empty() ? 0.0 : writes_ms.back(), at(writes_ms, 0.5), writes_ms.size());
    return 0;
}

int loop_syncs(PgServer& server, QTemporaryDir& dir, int seconds) {
    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    // Time is checked only between rounds, so the last sync can run past the limit.
    while (timer.elapsed() < seconds * 1000LL) {
        // Each round gets a new file and database name (runde0, runde1, …), so every sync starts
        // from an empty server.
        const QString name = QStringLiteral("runde%1").arg(rounds);
        const QString path = dir.filePath(name + QStringLiteral(".sqlite"));
        if (!make_record(path, 10'000) || !fresh_database(server, name)) {
            return 1;
        }
        RecordSync sync(path, config_for(server, name));
        const RecordSync::Result result = sync.sync_once();
        ++rounds;
        std::printf("round %d: %d attempts sent\n", rounds, result.sent);
        // Flushed each round so output piped to another program shows at once.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    PgServer server;
    // The server starts in PgServer's constructor; a non-empty error means it is not there.
    if (!server.error().isEmpty()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;
    // --loop is taken only as exactly two arguments; std::atoi makes a non-number 0 seconds, which
    // runs no round.
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--loop")) {
        return loop_syncs(server, dir, std::atoi(argv[2]));
    }
    // A missing or non-numeric count gives 10,000 or at least 1.
    const int attempts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
    const int sent = send_into_empty_server(server, dir, attempts);
    if (sent != 0) {
        return sent;
    }
    // 700 ticks of 5 ms, about 3.5 s, of the GUI loop without a sync; its exit code is ignored,
    // and the measured run's is returned.
    stall_during_sync(server, dir, attempts, 700);
    return stall_during_sync(server, dir, attempts);
}
