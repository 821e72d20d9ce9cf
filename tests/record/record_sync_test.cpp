#include "record/record_sync.h"
#include "record/record_sync_worker.h"
#include "record/sync_columns.h"
#include "record/training_record.h"

#include "pg_server.h"
#include "record_fixtures.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace klangor {
namespace {

using ::testing::HasSubstr;
using State = SyncStatus::State;

// One private server for every case here; each case gets its own database in it.
class SharedRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<PgServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server_->start()) << server_->error().toStdString();
        ASSERT_TRUE(dir_.isValid());
        static int databases = 0;
        database_ = QStringLiteral("praxis%1").arg(++databases);
        ASSERT_TRUE(server_->create_shared_database(database_)) << server_->error().toStdString();
        ASSERT_TRUE(server_->add_login(QStringLiteral("pc_a"), QStringLiteral("geheim-a")));
        ASSERT_TRUE(server_->add_login(QStringLiteral("pc_b"), QStringLiteral("geheim-b")));
        // Each computer's program has made its record before its sync starts.
        TrainingRecord a(path("a"));
        TrainingRecord b(path("b"));
    }

    PgServer& server() { return *server_; }
    QString path(const char* computer) const { return dir_.filePath(QLatin1String(computer) + ".sqlite"); }

    SharedRecordConfig config(const QString& user) const {
        SharedRecordConfig config;
        config.enabled = true;
        config.source = SharedRecordConfig::Source::environment;
        config.connection = server_->tls_connection(database_, user);
        return config;
    }
    RecordSync::Result sync(const char* computer, const QString& user) {
        return RecordSync(path(computer), config(user)).sync_once();
    }
    QString server_value(const QString& sql) { return server_->query_value(database_, sql); }
    int server_count(const char* table) {
        return server_value(QStringLiteral("SELECT count(*) FROM klangor.%1").arg(QLatin1String(table)))
            .toInt();
    }

    static std::unique_ptr<PgServer> server_;
    QTemporaryDir dir_;
    QString database_;
};

std::unique_ptr<PgServer> SharedRecordTest::server_;

// A child with one session of `count` trainer 1 attempts numbered from `first`.
void add_session(TrainingRecord& record, const QString& child, int first, int count,
                 std::int64_t started_ms) {
    const auto id = record.add_child(child).value();
    const auto session = record.start_session(id, Program::klangor1, started_ms).value();
    for (int n = first; n < first + count; ++n) {
        ASSERT_TRUE(record.add_attempt(session, trainer1_attempt(n)));
    }
    ASSERT_TRUE(record.end_session(session, started_ms + 60'000));
}

// One session of Mia's with `count` attempts, each with a UUID numbered from 1 after the first one's.
void add_numbered_attempts(const QString& path, int count) {
    TrainingRecord record(path);
    add_session(record, QStringLiteral("Mia"), 0, 1, 1'000'000);
    // The rest in one transaction: a thousand durable commits would only slow the test down.
    RawDatabase raw(path);
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(
        QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1)"
                       " INSERT INTO attempts (session_id, time_ms, task, tempo_ms, articulation, "
                       "instrument, sound_mode,"
                       " first_attempt, correct, uuid) SELECT a.session_id, a.time_ms + k, a.task, "
                       "a.tempo_ms, a.articulation,"
                       " a.instrument, a.sound_mode, a.first_attempt, a.correct, "
                       "'00000000-0000-4000-8000-' || substr('000000000000' || k, -12)"
                       " FROM n, attempts a")
            .arg(count - 1)));
}

std::optional<std::int64_t> child_named(const TrainingRecord& record, const QString& name) {
    for (const Child& child : record.children()) {
        if (child.name == name) {
            return child.id;
        }
    }
    return std::nullopt;
}

QSet<QString> local_uuids(const QString& path, const char* table) {
    RawDatabase raw(path);
    QSqlQuery query(raw.db());
    query.exec(QStringLiteral("SELECT uuid FROM %1").arg(QLatin1String(table)));
    QSet<QString> uuids;
    while (query.next()) {
        uuids.insert(query.value(0).toString());
    }
    return uuids;
}

TEST_F(SharedRecordTest, TwoComputersEndWithTheSameUnionAndNoDuplicates) {
    {
        TrainingRecord a(path("a"));
        add_session(a, QStringLiteral("Mia"), 0, 3, 1'000'000);
        add_session(a, QStringLiteral("Mia"), 3, 2, 2'000'000);
        add_session(a, QStringLiteral("Ben"), 5, 1, 3'000'000);
        TrainingRecord b(path("b"));
        add_session(b, QStringLiteral("Mia"), 10, 4, 4'000'000);
        add_session(b, QStringLiteral("Lena"), 14, 2, 5'000'000);
    }
    for (const auto& [computer, user] :
         {std::pair{"a", "pc_a"}, {"b", "pc_b"}, {"a", "pc_a"}, {"b", "pc_b"}}) {
        const RecordSync::Result result = sync(computer, QString::fromLatin1(user));
        EXPECT_EQ(result.status.state, State::current) << computer << result.status.notice.toStdString();
    }
    EXPECT_EQ(server_count("children"), 3);
    EXPECT_EQ(server_count("sessions"), 5);
    EXPECT_EQ(server_count("attempts"), 12);
    EXPECT_EQ(server_value(QStringLiteral("SELECT count(*) FROM klangor.sessions WHERE ended_ms IS NULL")),
              "0");

    for (const char* table : {"children", "sessions", "attempts"}) {
        EXPECT_EQ(local_uuids(path("a"), table), local_uuids(path("b"), table)) << table;
    }
    TrainingRecord a(path("a"));
    TrainingRecord b(path("b"));
    for (TrainingRecord* record : {&a, &b}) {
        const auto mia = child_named(*record, QStringLiteral("Mia"));
        ASSERT_TRUE(mia);
        // Mia's whole record on either computer: three sessions, nine attempts, each attempt whole.
        EXPECT_EQ(record->session_summaries(*mia).size(), 3U);
        const std::vector<AttemptRow> rows = record->child_attempts(*mia);
        ASSERT_EQ(rows.size(), 9U);
        for (const AttemptRow& row : rows) {
            const int n = static_cast<int>((row.attempt.time_ms - trainer1_attempt(0).time_ms) / 7'000);
            EXPECT_EQ(row.attempt, trainer1_attempt(n));
        }
    }
}

// The sync's column lists against the server's tables: a column the server gains in a later step of its
// schema, and not listed, would never be sent or pulled, and no other test would say so.
TEST_F(SharedRecordTest, EachSyncedTableListsEveryColumnTheServerHolds) {
    const auto names = [](std::span<const SyncColumn> columns) {
        QStringList list;
        for (const SyncColumn& column : columns) {
            list.append(QString::fromLatin1(column.name.data(), static_cast<qsizetype>(column.name.size())));
        }
        list.sort();
        return list;
    };
    const std::pair<const char*, QStringList> tables[] = {
        {"children", names(k_child_columns)},
        {"sessions", names(k_session_columns)},
        {"attempts", names(k_attempt_columns)},
        {"erased_children", names(k_erased_child_columns)},
    };
    for (const auto& [table, listed] : tables) {
        // Every table also holds the pull's bookkeeping, tx and seq.
        QStringList held = server_value(QStringLiteral("SELECT string_agg(column_name, ',')"
                                                       " FROM information_schema.columns"
                                                       " WHERE table_schema = 'klangor' AND table_name = '%1'"
                                                       " AND column_name NOT IN ('tx', 'seq')")
                                            .arg(QLatin1String(table)))
                               .split(',');
        held.sort();
        EXPECT_EQ(held, listed) << table;
    }
}

TEST_F(SharedRecordTest, AStoppedServerDelaysAttemptsAndLosesOrDoublesNone) {
    TrainingRecord record(path("a"));
    const auto child = record.add_child(QStringLiteral("Mia")).value();
    const auto session = record.start_session(child, Program::klangor2, 1'000'000).value();
    ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(0, 12.0)));
    ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(1, std::nullopt)));
    RecordSync sync(path("a"), config(QStringLiteral("pc_a")));
    ASSERT_EQ(sync.sync_once().status.state, State::current);

    ASSERT_TRUE(server().stop());
    for (int n = 2; n < 5; ++n) {
        ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(n, -40.0 + n)));
    }
    const RecordSync::Result away = sync.sync_once();
    EXPECT_EQ(away.status.state, State::unreachable);
    EXPECT_EQ(away.status.waiting, 3);
    EXPECT_EQ(sync_status_text(away.status),
              QStringLiteral("Server nicht erreichbar – wird später übertragen"));
    ASSERT_TRUE(record.end_session(session, 2'000'000));

    ASSERT_TRUE(server().start());
    const RecordSync::Result back = sync.sync_once();
    EXPECT_EQ(back.status.state, State::current) << back.status.notice.toStdString();
    EXPECT_EQ(back.sent, 3);
    EXPECT_EQ(sync.sync_once().sent, 0);
    EXPECT_EQ(server_count("attempts"), 5);
    EXPECT_EQ(server_value(QStringLiteral("SELECT ended_ms FROM klangor.sessions")), "2000000");
    EXPECT_EQ(server_value(QStringLiteral("SELECT count(*) FROM klangor.attempts WHERE offset_ms IS NULL")),
              "1");
}

// The sync killed at either side of a batch's commit: a restart sends what is missing, and only that.
class SharedRecordKillTest : public SharedRecordTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedRecordKillTest, AKilledSyncLosesAndDoublesNothing) {
    constexpr int k_attempts = 2 * RecordSync::k_batch_rows + 137;
    ASSERT_NO_FATAL_FAILURE(add_numbered_attempts(path("a"), k_attempts));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(k_shared_record_variable), config(QStringLiteral("pc_a")).connection);
    QProcess held;
    held.setProcessEnvironment(environment);
    held.start(QStringLiteral(RECORD_SYNC_CHILD),
               {path("a"), QLatin1String(GetParam()), QStringLiteral("1")});
    ASSERT_TRUE(held.waitForStarted());
    while (!held.canReadLine() && held.waitForReadyRead(30'000)) {
    }
    ASSERT_EQ(held.readLine().trimmed(), "held") << held.readAllStandardError().toStdString();
    held.kill();
    held.waitForFinished();
    EXPECT_EQ(held.exitStatus(), QProcess::CrashExit);
    const bool second_batch_committed = QLatin1String(GetParam()) == QLatin1String("after");
    EXPECT_EQ(server_count("attempts"), RecordSync::k_batch_rows * (second_batch_committed ? 2 : 1));

    QProcess restarted;
    restarted.setProcessEnvironment(environment);
    restarted.start(QStringLiteral(RECORD_SYNC_CHILD), {path("a")});
    ASSERT_TRUE(restarted.waitForFinished(60'000));
    EXPECT_EQ(restarted.exitCode(), 0) << restarted.readAllStandardError().toStdString();
    EXPECT_EQ(server_count("attempts"), k_attempts);
    EXPECT_EQ(server_value(QStringLiteral("SELECT count(DISTINCT (time_ms, task)) FROM klangor.attempts")),
              QString::number(k_attempts));
    RawDatabase raw(path("a"));
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM attempts WHERE shared = 1")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), k_attempts);
}

INSTANTIATE_TEST_SUITE_P(AroundTheCommit, SharedRecordKillTest, ::testing::Values("before", "after"));

// A server that cannot be used gives a German notice; the local record goes on, and nothing is marked sent.
TEST_F(SharedRecordTest, AnUnusableServerGivesAGermanNoticeAndTheLocalRecordGoesOn) {
    PgServer plain(false);
    ASSERT_TRUE(plain.error().isEmpty()) << plain.error().toStdString();
    ASSERT_TRUE(plain.create_shared_database(QStringLiteral("praxis")));
    ASSERT_TRUE(plain.add_login(QStringLiteral("pc_a"), QStringLiteral("geheim-a")));
    const QString wrong_passfile = dir_.filePath(QStringLiteral("pgpass-falsch"));
    {
        QFile file(wrong_passfile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:*:pc_a:falsch\n").arg(server().port()).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    struct Case {
        const char* name;
        QString connection;
        const char* notice;
    };
    const Case cases[] = {
        {"wrong password",
         config(QStringLiteral("pc_a")).connection + QStringLiteral(" passfile=") + wrong_passfile,
         "Anmeldung abgelehnt"},
        {"unknown database", server().tls_connection(QStringLiteral("gibt_es_nicht"), QStringLiteral("pc_a")),
         "Datenbank gibt es"},
        {"no TLS", plain.tls_connection(QStringLiteral("praxis"), QStringLiteral("pc_a")),
         "keine verschlüsselte Verbindung"},
        {"database without the schema",
         server().tls_connection(QStringLiteral("postgres"), QStringLiteral("pc_a")), "klangor-server.sql"},
    };
    TrainingRecord record(path("a"));
    const auto child = record.add_child(QStringLiteral("Mia")).value();
    const auto session = record.start_session(child, Program::klangor1, 1'000'000).value();
    int written = 0;
    for (const Case& c : cases) {
        SharedRecordConfig broken;
        broken.enabled = true;
        broken.connection = c.connection;
        const RecordSync::Result result = RecordSync(path("a"), broken).sync_once();
        EXPECT_EQ(result.status.state, State::refused) << c.name;
        EXPECT_THAT(result.status.notice.toStdString(), HasSubstr(c.notice)) << c.name;
        const SyncStatus tested = test_shared_record_connection(broken);
        EXPECT_EQ(tested.state, State::refused) << c.name;
        EXPECT_EQ(tested.notice, result.status.notice) << c.name;
        ASSERT_TRUE(record.add_attempt(session, trainer1_attempt(written++))) << c.name;
        EXPECT_EQ(RecordSync(path("a"), broken).waiting_count(), 2 + written) << c.name;
    }
    EXPECT_EQ(
        plain.query_value(QStringLiteral("praxis"), QStringLiteral("SELECT count(*) FROM klangor.children")),
        "0");
    EXPECT_EQ(record.session_attempts(session).size(), static_cast<std::size_t>(written));
}

TEST_F(SharedRecordTest, AChildErasedWhileAnotherComputerIsOfflineDoesNotComeBack) {
    {
        TrainingRecord a(path("a"));
        add_session(a, QStringLiteral("Mia"), 0, 2, 1'000'000);
        add_session(a, QStringLiteral("Ben"), 2, 1, 1'500'000);
    }
    ASSERT_EQ(sync("a", QStringLiteral("pc_a")).status.state, State::current);
    ASSERT_EQ(sync("b", QStringLiteral("pc_b")).status.state, State::current);

    // Computer a erases Mia while the server is away; b, offline meanwhile, goes on training her.
    ASSERT_TRUE(server().stop());
    {
        TrainingRecord a(path("a"));
        ASSERT_TRUE(a.delete_child(child_named(a, QStringLiteral("Mia")).value()));
        TrainingRecord b(path("b"));
        add_session(b, QStringLiteral("Mia"), 10, 2, 3'000'000);
    }
    const RecordSync::Result away = sync("a", QStringLiteral("pc_a"));
    EXPECT_EQ(away.status.state, State::unreachable);
    EXPECT_EQ(away.status.waiting, 1); // the queued erasure
    ASSERT_TRUE(server().start());

    // b comes back first and sends Mia's new session; then a's erasure arrives, then b syncs again.
    for (const auto& [computer, user] :
         {std::pair{"b", "pc_b"}, {"a", "pc_a"}, {"b", "pc_b"}, {"a", "pc_a"}}) {
        EXPECT_EQ(sync(computer, QString::fromLatin1(user)).status.state, State::current) << computer;
    }
    EXPECT_EQ(server_value(QStringLiteral("SELECT string_agg(name, ',') FROM klangor.children")), "Ben");
    EXPECT_EQ(server_count("attempts"), 1);
    for (const char* computer : {"a", "b"}) {
        TrainingRecord record(path(computer));
        EXPECT_FALSE(child_named(record, QStringLiteral("Mia"))) << computer;
        const auto ben = child_named(record, QStringLiteral("Ben"));
        ASSERT_TRUE(ben) << computer;
        EXPECT_EQ(record.child_attempts(*ben).size(), 1U) << computer;
    }
    // Nothing of Mia is left anywhere but her erased UUID.
    EXPECT_EQ(server_count("erased_children"), 1);
}

TEST_F(SharedRecordTest, HostileTextRoundTripsUnchanged) {
    const QStringList names = {
        QStringLiteral("O'Brien; DROP TABLE klangor.children; --"),
        QStringLiteral("Robert'); DROP TABLE attempts;--"),
        QStringLiteral("\"Zitat\" und \\Rückstrich\\"),
        QStringLiteral("$$ Dollar $$ %1 %s ?"),
        QStringLiteral("Zoë Ünal-Łukasz ß 汉字"),
    };
    Attempt hostile = trainer1_attempt(1);
    hostile.instrument = "x'; DROP TABLE klangor.attempts; --";
    {
        TrainingRecord a(path("a"));
        int n = 0;
        for (const QString& name : names) {
            add_session(a, name, n, 1, 1'000'000 + n);
            ++n;
        }
        const auto session =
            a.start_session(a.add_child(names[0]).value(), Program::klangor1, 9'000'000).value();
        ASSERT_TRUE(a.add_attempt(session, hostile));
    }
    ASSERT_EQ(sync("a", QStringLiteral("pc_a")).status.state, State::current);
    ASSERT_EQ(sync("b", QStringLiteral("pc_b")).status.state, State::current);

    TrainingRecord b(path("b"));
    QStringList arrived;
    for (const Child& child : b.children()) {
        arrived.append(child.name);
    }
    QStringList expected = names;
    expected.sort();
    arrived.sort();
    EXPECT_EQ(arrived, expected);
    const std::vector<AttemptRow> rows = b.child_attempts(child_named(b, names[0]).value());
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].attempt, hostile);
    EXPECT_EQ(server_count("children"), names.size());
    EXPECT_EQ(server_count("attempts"), names.size() + 1);
}

// The programs' role adds and reads, ends a session, and deletes only through the erasure path.
TEST_F(SharedRecordTest, TheProgramsRoleCannotDeleteOrRewriteDirectly) {
    const QString as_program = QStringLiteral("SET ROLE pc_a; ");
    EXPECT_TRUE(
        server().psql(database_, as_program + QStringLiteral("INSERT INTO klangor.children (id, name, "
                                                             "created_ms) VALUES (gen_random_uuid(), "
                                                             "'Mia', 1)")));
    for (const char* forbidden : {"DELETE FROM klangor.children", "UPDATE klangor.children SET name = 'X'",
                                  "TRUNCATE klangor.attempts", "DELETE FROM klangor.erased_children",
                                  "DROP TABLE klangor.sessions", "CREATE TABLE klangor.extra (x int)"}) {
        EXPECT_FALSE(server().psql(database_, as_program + QLatin1String(forbidden))) << forbidden;
    }
    EXPECT_TRUE(server().psql(database_, as_program + QStringLiteral("SELECT klangor.erase_child(id) FROM "
                                                                     "klangor.children")));
    EXPECT_EQ(server_count("children"), 0);
    // Running the admin's file again changes nothing.
    EXPECT_TRUE(server().psql_file(database_, QStringLiteral(KLANGOR_SERVER_SQL)));
    EXPECT_EQ(
        server_value(QStringLiteral("SELECT string_agg(version::text, ',') FROM klangor.schema_version")),
        "1");
}

// The worker's waits at the test's word: each is noted, and one ends only when the test lets it pass, or
// when a nudge or the worker's end ends it as it would on the clock.
class HandWaits final : public SyncWaits {
public:
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
              std::chrono::milliseconds delay, const std::function<bool()>& ready) override {
        int index = 0;
        {
            const std::lock_guard noting(mutex_);
            index = static_cast<int>(delays_.size());
            delays_.push_back(delay);
        }
        noted_.notify_all();
        while (!ready() && passed_.load() <= index) {
            wake.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    // The delays of the first `count` waits, once the worker has begun them (a generous guard only).
    std::vector<std::chrono::milliseconds> delays(std::size_t count) {
        std::unique_lock lock(mutex_);
        noted_.wait_for(lock, std::chrono::seconds(60), [&] { return delays_.size() >= count; });
        return delays_;
    }
    // Lets every wait begun so far pass, as if its time had come.
    void pass() {
        const std::lock_guard lock(mutex_);
        passed_ = static_cast<int>(delays_.size());
    }

private:
    std::mutex mutex_;
    std::condition_variable noted_;
    std::vector<std::chrono::milliseconds> delays_;
    std::atomic<int> passed_{0};
};

// What the worker reported, in order, from its thread.
class Statuses {
public:
    RecordSyncWorker::StatusHandler handler() {
        return [this](const SyncStatus& status) {
            {
                const std::lock_guard lock(mutex_);
                statuses_.push_back(status);
            }
            reported_.notify_all();
        };
    }
    // The `n`th report (from 0), once it came; `off` if it did not come within a generous guard.
    SyncStatus at(std::size_t n) {
        std::unique_lock lock(mutex_);
        if (!reported_.wait_for(lock, std::chrono::seconds(60), [&] { return statuses_.size() > n; })) {
            return {};
        }
        return statuses_[n];
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return statuses_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable reported_;
    std::vector<SyncStatus> statuses_;
};

const std::chrono::milliseconds k_quiet_wait = sync_retry_delay(0);
constexpr std::chrono::milliseconds k_nudge_wait{2'000};

TEST_F(SharedRecordTest, ANudgeStartsARoundSoonInsteadOfAfterTheQuietWait) {
    TrainingRecord record(path("a"));
    const auto child = record.add_child(QStringLiteral("Mia")).value();
    const auto session = record.start_session(child, Program::klangor1, 1'000'000).value();
    ASSERT_TRUE(record.add_attempt(session, trainer1_attempt(0)));
    auto waits = std::make_shared<HandWaits>();
    Statuses statuses;
    RecordSyncWorker worker(path("a"), config(QStringLiteral("pc_a")), statuses.handler(), waits);
    EXPECT_EQ(statuses.at(0).state, State::current);
    EXPECT_EQ(waits->delays(1), std::vector{k_quiet_wait});

    ASSERT_TRUE(record.add_attempt(session, trainer1_attempt(1)));
    worker.nudge();
    // The quiet wait ends at the nudge; a short one gathers what else comes in the same moment.
    EXPECT_EQ(waits->delays(2), (std::vector{k_quiet_wait, k_nudge_wait}));
    EXPECT_EQ(statuses.count(), 1U);
    waits->pass();
    EXPECT_EQ(statuses.at(1), (SyncStatus{State::current, 0, {}}));
    EXPECT_EQ(server_count("attempts"), 2);
    EXPECT_EQ(waits->delays(3).back(), k_quiet_wait);
}

// The server stopped while the worker waits: the next round says so, the worker backs off and a nudge
// does not make it ask sooner; once the server is back, everything arrives once.
TEST_F(SharedRecordTest, AServerStoppedWhileTheWorkerWaitsIsAskedLessOftenAndLaterGetsEverythingOnce) {
    TrainingRecord record(path("a"));
    const auto child = record.add_child(QStringLiteral("Mia")).value();
    const auto session = record.start_session(child, Program::klangor2, 1'000'000).value();
    ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(0, 12.0)));
    auto waits = std::make_shared<HandWaits>();
    Statuses statuses;
    RecordSyncWorker worker(path("a"), config(QStringLiteral("pc_a")), statuses.handler(), waits);
    ASSERT_EQ(statuses.at(0).state, State::current);
    waits->delays(1);

    ASSERT_TRUE(server().stop());
    for (int n = 1; n < 4; ++n) {
        ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(n, -40.0 + n)));
    }
    waits->pass();
    const SyncStatus away = statuses.at(1);
    EXPECT_EQ(away.state, State::unreachable);
    EXPECT_EQ(away.waiting, 3);
    EXPECT_EQ(sync_status_text(away), QStringLiteral("Server nicht erreichbar – wird später übertragen"));
    EXPECT_EQ(waits->delays(2).back(), sync_retry_delay(1));

    ASSERT_TRUE(record.add_attempt(session, trainer2_attempt(4, 3.0)));
    worker.nudge();
    // Time for a back-off that a nudge wrongly ended to start the next round, which the count would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(statuses.count(), 2U);
    waits->pass();
    EXPECT_EQ(statuses.at(2).state, State::unreachable);
    // Each failure doubles the wait; the nudge added no short one.
    EXPECT_EQ(waits->delays(3), (std::vector<std::chrono::milliseconds>{k_quiet_wait, sync_retry_delay(1),
                                                                        sync_retry_delay(2)}));

    ASSERT_TRUE(server().start());
    ASSERT_TRUE(record.end_session(session, 2'000'000));
    waits->pass();
    EXPECT_EQ(statuses.at(3), (SyncStatus{State::current, 0, {}}));
    EXPECT_EQ(waits->delays(4).back(), k_quiet_wait);
    EXPECT_EQ(server_count("attempts"), 5);
    EXPECT_EQ(server_value(QStringLiteral("SELECT count(DISTINCT id) FROM klangor.attempts")), "5");
    EXPECT_EQ(server_value(QStringLiteral("SELECT ended_ms FROM klangor.sessions")), "2000000");
}

// Continues a frozen server whatever way the test leaves, so no stopped server is left behind.
class ThawOnExit {
public:
    explicit ThawOnExit(PgServer& server) : server_(server) {}
    ~ThawOnExit() { server_.thaw(); }
    ThawOnExit(const ThawOnExit&) = delete;
    ThawOnExit& operator=(const ThawOnExit&) = delete;

private:
    PgServer& server_;
};

// Destroys `object` on another thread; true when that returned before a generous guard that only catches
// a hang. Else the server is continued, so the destruction can end, and it is waited for.
template <typename T> bool destroyed_without_hanging(std::unique_ptr<T>& object, PgServer& server) {
    const auto start = std::chrono::steady_clock::now();
    auto ending = std::async(std::launch::async, [&object] { object.reset(); });
    if (ending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        server.thaw();
        ending.wait();
        return false;
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ::testing::Test::RecordProperty("destroyed_after_ms", static_cast<int>(took.count()));
    std::printf("destroyed %lld ms after the request, with the server frozen\n",
                static_cast<long long>(took.count()));
    return true;
}

// The server freezes while the worker sends: the program's end does not wait for it, and after the server
// continues, a new worker brings every attempt there exactly once and marks every one as sent.
TEST_F(SharedRecordTest, AServerFrozenWhileTheWorkerSendsDoesNotHoldUpItsEnd) {
    constexpr int k_attempts = 2 * RecordSync::k_batch_rows + 137;
    ASSERT_NO_FATAL_FAILURE(add_numbered_attempts(path("a"), k_attempts));
    ThawOnExit thaw(server());
    std::promise<void> reached;
    std::promise<void> frozen;
    RecordSync::Hooks hooks;
    std::atomic<std::intptr_t> socket{-1};
    // The worker must get hold of the connection's socket, or its end has nothing to shut down.
    hooks.server_socket = [&socket](std::intptr_t told) {
        if (told >= 0) {
            socket = told;
        }
    };
    hooks.before_commit = [&, frozen_future = frozen.get_future().share()](int batch) {
        if (batch == 1) {
            reached.set_value();
            frozen_future.wait_for(std::chrono::seconds(60));
        }
    };
    Statuses statuses;
    auto worker = std::make_unique<RecordSyncWorker>(
        path("a"), config(QStringLiteral("pc_a")), statuses.handler(), std::make_shared<HandWaits>(), hooks);
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_GE(socket.load(), 0);
    ASSERT_TRUE(server().freeze());
    frozen.set_value();
    // Time for the worker to send the batch's commit and wait for an answer that does not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(destroyed_without_hanging(worker, server()));

    // "Verbindung testen" against the frozen server ends as soon, though its connection cannot be broken off.
    auto check = std::make_unique<SharedRecordCheck>(config(QStringLiteral("pc_a")), [](const SyncStatus&) {
        ADD_FAILURE() << "a check reported after its end";
    });
    EXPECT_TRUE(destroyed_without_hanging(check, server()));
    EXPECT_EQ(statuses.count(), 0U); // the round never ended, and after the end nothing is reported

    ASSERT_TRUE(server().thaw());
    Statuses after;
    RecordSyncWorker next(path("a"), config(QStringLiteral("pc_a")), after.handler(),
                          std::make_shared<HandWaits>());
    EXPECT_EQ(after.at(0), (SyncStatus{State::current, 0, {}}));
    EXPECT_EQ(server_count("attempts"), k_attempts);
    EXPECT_EQ(server_value(QStringLiteral("SELECT count(DISTINCT (time_ms, task)) FROM klangor.attempts")),
              QString::number(k_attempts));
    RawDatabase raw(path("a"));
    QSqlQuery query(raw.db());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(*) FROM attempts WHERE shared = 1")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), k_attempts);
}

} // namespace
} // namespace klangor
