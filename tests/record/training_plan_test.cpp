/*
 * Tests per-child training plans stored as name/value rows in plan_settings. It checks that
 * unknown, foreign or unreadable values are tolerated and that adaptive tempo is kept per program.
 * It also covers the query of recent first attempts, completing sessions through SessionRecorder,
 * and per-program task-kind tables. The pure task_statistics grouping is tested last. The fixture
 * reads and writes plan_settings directly through the record's named Qt SQL connection, both to
 * check the stored text and to plant values a newer version might write.
 */
#include "record/session_recorder.h"
#include "record/task_statistics.h"
#include "record/training_record.h"

#include "record_fixtures.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::SizeIs;

// dir is declared before record, so the path exists when record is built.
class TrainingPlanTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("verlauf.sqlite")); }
    QString stored_setting(std::int64_t child, const char* name) const {
        // The false argument reuses the record's named connection without opening it again.
        QSqlQuery query(QSqlDatabase::database(record.connection_name(), false));
        query.prepare(QStringLiteral("SELECT value FROM plan_settings WHERE child_id = ? AND name = ?"));
        query.addBindValue(QVariant::fromValue<qint64>(child));
        query.addBindValue(QString::fromUtf8(name));
        // "<fehlt>" is returned when the query fails or finds no row, so a missing setting shows
        // up in the failure message.
        return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<fehlt>");
    }
    void store_setting(std::int64_t child, const char* name, const char* value) const {
        QSqlQuery query(QSqlDatabase::database(record.connection_name(), false));
        // INSERT OR REPLACE is SQLite syntax. The three positional values assume the column order
        // child_id, name, value.
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO plan_settings VALUES (?, ?, ?)"));
        query.addBindValue(QVariant::fromValue<qint64>(child));
        query.addBindValue(QString::fromUtf8(name));
        query.addBindValue(QString::fromUtf8(value));
        // An ASSERT in a void helper ends only the helper, and the calling test goes on.
        ASSERT_TRUE(query.exec());
    }

    QTemporaryDir dir;
    TrainingRecord record{path()};
};

TEST_F(TrainingPlanTest, APlanIsKeptPerChildAndNoPlanIsTheDefault) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    const auto ben = record.add_child(QStringLiteral("Ben")).value();
    TrainingPlan plan;
    plan.draw.kinds = {false, true, false};
    plan.draw.weak_tasks_more = true;
    plan.session_goal = 20;
    ASSERT_TRUE(record.set_plan(mia, plan));

    // A fresh TrainingRecord on the same file shows that the plan reached the file.
    TrainingRecord reopened(path());
    EXPECT_EQ(reopened.plan(mia), plan);
    // A child without a stored plan reads as a default-built plan.
    EXPECT_EQ(reopened.plan(ben), TrainingPlan{});
    EXPECT_EQ(stored_setting(mia, "kinds"), QStringLiteral("pitch"));
}

TEST_F(TrainingPlanTest, APlanOfANewerVersionIsReadAsFarAsUnderstoodAndTheRestLeftAlone) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    store_setting(mia, "kinds", "pitch,timbre");
    store_setting(mia, "weak_tasks_more", "1");
    store_setting(mia, "session_goal", "15");
    // The unknown key break_every_minutes survives set_plan unchanged.
    store_setting(mia, "break_every_minutes", "10");

    TrainingPlan plan = record.plan(mia);
    EXPECT_EQ(plan.draw.kinds, (std::array<bool, 3>{false, true, false}));
    EXPECT_TRUE(plan.draw.weak_tasks_more);
    EXPECT_EQ(plan.session_goal, 15);

    plan.draw.kinds = {true, true, false};
    plan.session_goal = 10;
    ASSERT_TRUE(record.set_plan(mia, plan));
    EXPECT_EQ(stored_setting(mia, "kinds"), QStringLiteral("rhythm,pitch,timbre"));
    EXPECT_EQ(stored_setting(mia, "session_goal"), QStringLiteral("10"));
    EXPECT_EQ(stored_setting(mia, "break_every_minutes"), QStringLiteral("10"));
}

TEST_F(TrainingPlanTest, ASettingThatCannotBeReadKeepsItsDefault) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    const std::pair<const char*, int> goals[] = {
        {"viele", 0}, {"-5", 0}, {"", 0}, {"100000", k_max_session_goal}};
    for (const auto& [text, goal] : goals) {
        store_setting(mia, "session_goal", text);
        EXPECT_EQ(record.plan(mia).session_goal, goal) << text;
    }
    store_setting(mia, "weak_tasks_more", "ja");
    // "ja" is not read as true.
    EXPECT_FALSE(record.plan(mia).draw.weak_tasks_more);
}

// Each program keeps its own adaptive tempo and target; a target the plan does not offer keeps the default.
TEST_F(TrainingPlanTest, TheAdaptiveTempoIsKeptPerProgram) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    EXPECT_FALSE(record.plan(mia).tempo[0].adaptive);
    // tempo[1] belongs to the second program; its default target rate is 0.8.
    EXPECT_EQ(record.plan(mia).tempo[1].target_rate, 0.8);
    TrainingPlan plan;
    tempo_setting(plan, Program::klangor2) = {true, 0.9};
    ASSERT_TRUE(record.set_plan(mia, plan));

    TrainingRecord reopened(path());
    const TrainingPlan read = reopened.plan(mia);
    EXPECT_EQ(read, plan);
    EXPECT_EQ(tempo_setting(read, Program::klangor1), TempoSetting{});
    // Keys carry the program's number, here 2 for klangor2.
    EXPECT_EQ(stored_setting(mia, "adaptive_tempo_2"), QStringLiteral("1"));

    // 0.85 is not an offered target, and the other two cannot be read as one, so all three keep
    // 0.8.
    for (const char* text : {"0.85", "schnell", "1"}) {
        store_setting(mia, "tempo_target_2", text);
        EXPECT_EQ(record.plan(mia).tempo[1].target_rate, 0.8) << text;
    }
}

TEST_F(TrainingPlanTest, RecentResultsAreEachTasksNewestFirstAttemptsOfOneProgramOldestFirst) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    const auto ben = record.add_child(QStringLiteral("Ben")).value();
    // A start time of 0 is enough, since only the order of the attempts matters here.
    const auto one = record.start_session(mia, Program::klangor1, 0).value();
    const auto two = record.start_session(mia, Program::klangor2, 0).value();
    const auto other = record.start_session(ben, Program::klangor1, 0).value();
    // Task 3: twelve first attempts, the two oldest missed; a repeat; task 7 once; other program and child.
    for (int n = 0; n < 12; ++n) {
        Attempt a = trainer1_attempt(n);
        a.task = 3;
        a.first_attempt = true;
        // The two oldest first attempts (n = 0 and 1) are misses.
        a.correct = n >= 2;
        ASSERT_TRUE(record.add_attempt(one, a));
    }
    Attempt repeat = trainer1_attempt(20);
    repeat.task = 3;
    repeat.first_attempt = false;
    repeat.correct = false;
    Attempt seven = trainer1_attempt(21);
    seven.task = 7;
    seven.first_attempt = true;
    seven.correct = false;
    for (const auto& [session, attempt] :
         {std::pair{one, repeat}, std::pair{one, seven}, std::pair{two, seven}, std::pair{other, seven}}) {
        ASSERT_TRUE(record.add_attempt(session, attempt));
    }

    // The limit of 10 applies per task: task 3 gives its newest ten, all correct, and task 7 gives
    // its single row.
    const std::vector<TaskOutcome> recent = record.recent_first_attempts(mia, Program::klangor1, 10);
    // 10 rows for task 3 and 1 for task 7 make 11, listed oldest first.
    ASSERT_THAT(recent, SizeIs(11));
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(recent[i].task, 3);
        EXPECT_TRUE(recent[i].correct) << "the two old misses are past the newest ten";
    }
    EXPECT_EQ(recent[10].task, 7);
    EXPECT_FALSE(recent[10].correct);
}

TEST_F(TrainingPlanTest, ASessionThatReachedItsGoalIsMarkedCompleteAndTheNextAttemptBeginsANewOne) {
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    std::int64_t now = 5'000;
    SessionRecorder recorder(record, Program::klangor2, [&] { return now; });
    recorder.choose_child(mia);
    recorder.record_attempt(trainer2_attempt(1, 3.0));
    now = 9'000;
    // complete_session stamps the current time (9'000) as both completed and ended, with the goal
    // 20.
    recorder.complete_session(20);
    // The next attempt opens a second session, which has one attempt and no completed time.
    recorder.record_attempt(trainer2_attempt(2, 3.0));

    const std::vector<SessionSummary> sessions = record.session_summaries(mia);
    ASSERT_THAT(sessions, SizeIs(2));
    EXPECT_EQ(sessions[0].goal, 20);
    EXPECT_EQ(sessions[0].completed_ms, 9'000);
    EXPECT_EQ(sessions[0].ended_ms, 9'000);
    EXPECT_FALSE(sessions[1].completed_ms.has_value());
    EXPECT_EQ(sessions[1].attempts, 1);
}

TEST_F(TrainingPlanTest, EachProgramsTaskKindsAreKeptForTheOther) {
    ASSERT_TRUE(record.set_task_kinds(Program::klangor1, {TaskKind::rhythm, TaskKind::loudness}));
    ASSERT_TRUE(record.set_task_kinds(Program::klangor2, {TaskKind::pitch}));
    // Setting the first program's kinds again replaces its whole list: index 1 changes from
    // loudness to pitch, and the second program's entry stays.
    ASSERT_TRUE(record.set_task_kinds(Program::klangor1, {TaskKind::rhythm, TaskKind::pitch}));
    const TaskKindTable expected{{{Program::klangor1, 0}, TaskKind::rhythm},
                                 {{Program::klangor1, 1}, TaskKind::pitch},
                                 {{Program::klangor2, 0}, TaskKind::pitch}};
    EXPECT_EQ(record.task_kinds(), expected);
}

// Fills only the fields task_statistics reads here; a row counts as a first attempt unless said
// otherwise.
AttemptRow stats_row(Program program, int task, bool correct, std::int64_t time_ms, bool first = true) {
    AttemptRow row;
    row.program = program;
    row.attempt.task = task;
    row.attempt.correct = correct;
    row.attempt.time_ms = time_ms;
    row.attempt.first_attempt = first;
    return row;
}

TEST(TaskStatisticsTest, TasksAreGroupedByProgramAndKindWithTheMostMissedFirst) {
    const TaskKindTable kinds{
        {{Program::klangor1, 10}, TaskKind::rhythm}, {{Program::klangor1, 20}, TaskKind::pitch},
        {{Program::klangor1, 21}, TaskKind::pitch},  {{Program::klangor1, 22}, TaskKind::pitch},
        {{Program::klangor1, 23}, TaskKind::pitch},  {{Program::klangor2, 41}, TaskKind::loudness}};
    std::vector<AttemptRow> rows;
    // Adds correct+missed rows, the first `correct` of them marked correct, all at time `at`.
    const auto add = [&](Program program, int task, int correct, int missed, std::int64_t at = 1'000) {
        for (int n = 0; n < correct + missed; ++n) {
            rows.push_back(stats_row(program, task, n < correct, at));
        }
    };
    add(Program::klangor2, 41, 1, 1);        // 50 %
    add(Program::klangor1, 20, 3, 1);        // 25 %
    add(Program::klangor1, 21, 1, 3);        // 75 %
    add(Program::klangor1, 22, 2, 2);        // 50 %, 4 attempts
    add(Program::klangor1, 23, 4, 4);        // 50 %, 8 attempts: before task 22
    add(Program::klangor1, 10, 5, 0);        // rhythm comes before pitch
    add(Program::klangor1, 30, 0, 1);        // kind unknown: last in its program
    // Time 5'000 lies outside Period{0, 5'000}, so the period's end is excluded and these nine
    // misses are ignored.
    add(Program::klangor1, 21, 0, 9, 5'000); // outside the period
    rows.push_back(stats_row(Program::klangor1, 20, false, 1'000, false)); // a repeat does not count

    // The expected order runs by program, then by kind, with rhythm before pitch and an unknown
    // kind last. Within a kind the miss rate decides: task 21 misses 75 %, tasks 23 and 22 miss 50
    // %, task 20 misses 25 %. A tie goes to more attempts, so 23 (8 attempts) comes before 22 (4).
    const std::vector<TaskStatistics> stats = task_statistics(rows, kinds, Period{0, 5'000});
    const auto row = [](Program program, int task, std::optional<TaskKind> kind, int attempts, int correct) {
        return TaskStatistics{program, task, kind, attempts, correct};
    };
    // Task 20 counts 4 attempts, not 5, because the repeat row is left out.
    EXPECT_THAT(stats, ElementsAre(row(Program::klangor1, 10, TaskKind::rhythm, 5, 5),
                                   row(Program::klangor1, 21, TaskKind::pitch, 4, 1),
                                   row(Program::klangor1, 23, TaskKind::pitch, 8, 4),
                                   row(Program::klangor1, 22, TaskKind::pitch, 4, 2),
                                   row(Program::klangor1, 20, TaskKind::pitch, 4, 3),
                                   row(Program::klangor1, 30, std::nullopt, 1, 0),
                                   row(Program::klangor2, 41, TaskKind::loudness, 2, 1)));
}

} // namespace
} // namespace klangor
