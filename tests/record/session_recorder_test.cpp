/*
 * Tests how SessionRecorder sends attempts into a TrainingRecord. It covers which child receives
 * each attempt, when a session starts and ends, and how deleting a child sends later attempts to
 * the default child. The deletion is tested twice: through the recorder and through a second
 * TrainingRecord on the same file. It also covers how exercise settings fill an Attempt and that a
 * record that cannot be opened leaves the recorder harmless. Each test builds its own record in a
 * temporary folder. The recorder reads time from an injected clock, so stored times can be
 * asserted exactly.
 */
#include "record/session_recorder.h"

#include "record/training_record.h"

#include "record_fixtures.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::SizeIs;

// Members are built in declaration order, and that order matters here. The record's path needs
// dir, and the recorder needs the record. The clock lambda captures this, so a test that assigns
// now changes what the recorder reads on its next call.
struct RecorderRig {
    QTemporaryDir dir;
    TrainingRecord record{dir.filePath(QStringLiteral("verlauf.sqlite"))};
    std::int64_t now = 1'000'000;
    SessionRecorder recorder{record, Program::klangor2, [this] { return now; }};
};

TEST(SessionRecorderTest, AttemptsGoToOhneNamenUntilAChildIsChosen) {
    RecorderRig rig;
    EXPECT_EQ(rig.recorder.child_name(), QStringLiteral("Ohne Namen"));
    // Before any child is chosen, recording succeeds and the attempt goes to the default child.
    EXPECT_TRUE(rig.recorder.record_attempt(trainer2_attempt(1, 5.0)));
    const auto mia = rig.record.add_child(QStringLiteral("Mia")).value();
    rig.recorder.choose_child(mia);
    EXPECT_EQ(rig.recorder.child_name(), QStringLiteral("Mia"));
    EXPECT_TRUE(rig.recorder.record_attempt(trainer2_attempt(2, 5.0)));
    // Each child holds one attempt, so choosing a child does not move attempts recorded before the
    // choice.
    EXPECT_THAT(rig.record.child_attempts(rig.record.default_child().value()), SizeIs(1));
    EXPECT_THAT(rig.record.child_attempts(mia), SizeIs(1));
}

TEST(SessionRecorderTest, ASessionRunsFromTheFirstAttemptToTheChangeOfChild) {
    RecorderRig rig;
    // child_id() already has a value before any choice: the default child's id, kept to read its
    // sessions later.
    const auto ohne = rig.recorder.child_id().value();
    Attempt undated = trainer2_attempt(1, 5.0);
    undated.time_ms = 0;
    rig.now = 2'000'000;
    rig.recorder.record_attempt(undated);
    rig.now = 2'060'000;
    rig.recorder.record_attempt(undated);
    rig.now = 2'100'000;
    // Changing the child at 2'100'000 closes the session. It began at the first attempt
    // (2'000'000), not when the rig was built (1'000'000).
    rig.recorder.choose_child(rig.record.add_child(QStringLiteral("Mia")).value());

    const std::vector<SessionSummary> sessions = rig.record.session_summaries(ohne);
    ASSERT_THAT(sessions, SizeIs(1));
    EXPECT_EQ(sessions[0].program, Program::klangor2);
    EXPECT_EQ(sessions[0].started_ms, 2'000'000);
    EXPECT_EQ(sessions[0].ended_ms, 2'100'000);
    // at(1) is the second attempt of the session and throws if fewer than two were stored.
    EXPECT_EQ(rig.record.session_attempts(sessions[0].id).at(1).attempt.time_ms, 2'060'000);
}

TEST(SessionRecorderTest, DeletingTheChosenChildFallsBackToOhneNamen) {
    RecorderRig rig;
    const auto mia = rig.record.add_child(QStringLiteral("Mia")).value();
    rig.recorder.choose_child(mia);
    rig.recorder.record_attempt(trainer2_attempt(1, 5.0));
    // Deleting from the record and telling the recorder are separate calls, made here in that
    // order.
    rig.record.delete_child(mia);
    rig.recorder.child_deleted(mia);
    EXPECT_EQ(rig.recorder.child_name(), QStringLiteral("Ohne Namen"));
    EXPECT_TRUE(rig.recorder.record_attempt(trainer2_attempt(2, 5.0)));
    // Only the second attempt is counted, because the first one belonged to the deleted child.
    EXPECT_THAT(rig.record.child_attempts(rig.recorder.child_id().value()), SizeIs(1));
}

TEST(SessionRecorderTest, AChildDeletedByTheOtherProgramSendsTheAttemptToOhneNamen) {
    RecorderRig rig;
    NoticeLog log;
    // A second TrainingRecord on the same file acts as the other program, so this recorder is
    // never told about the deletion.
    TrainingRecord other(rig.record.path(), log.handler());
    const auto mia = rig.record.add_child(QStringLiteral("Mia")).value();
    rig.recorder.choose_child(mia);
    QStringList renamed;
    rig.recorder.set_child_changed_handler([&](const QString& name) { renamed.append(name); });
    ASSERT_TRUE(rig.recorder.record_attempt(trainer2_attempt(1, 5.0)));
    // Waits until attempt 1 is stored under the chosen child, so the other connection deletes a
    // child that already has data.
    ASSERT_TRUE(rig.record.wait_for_writes(std::chrono::seconds(30)));
    ASSERT_TRUE(other.delete_child(mia));

    // Recording still reports success although the child is gone; the recorder learns of it only
    // later.
    EXPECT_TRUE(rig.recorder.record_attempt(trainer2_attempt(2, 6.0)));
    // The record thread finds the child gone; the program learns it from its event loop.
    ASSERT_TRUE(eventually([&] { return !renamed.isEmpty(); }));
    EXPECT_TRUE(rig.record.available());
    EXPECT_THAT(log.notices, ::testing::IsEmpty());
    EXPECT_THAT(renamed, ::testing::ElementsAre(QStringLiteral("Ohne Namen")));
    EXPECT_EQ(rig.recorder.child_name(), QStringLiteral("Ohne Namen"));
    // The rest of the session follows the answer.
    EXPECT_TRUE(rig.recorder.record_attempt(trainer2_attempt(3, 7.0)));
    // Attempt 1 went with the deleted child. Attempts 2 and 3 (offsets 6.0 and 7.0) now sit under
    // the default child.
    const std::vector<AttemptRow> kept = rig.record.child_attempts(rig.record.default_child().value());
    ASSERT_THAT(kept, SizeIs(2));
    EXPECT_EQ(kept[0].attempt.offset_ms, 6.0);
    EXPECT_EQ(kept[1].attempt.offset_ms, 7.0);
    EXPECT_EQ(kept[0].session_id, kept[1].session_id);
}

TEST(SessionRecorderTest, SettingsOfTheExerciseGoIntoTheAttempt) {
    ExerciseParameters parameters = trainer2_defaults();
    parameters.set_tempo(750.0);
    parameters.midi_mode = false;
    parameters.instrument_file = "koto.wav";
    // The arguments give task 41, a repeat attempt (first_attempt false) and a correct answer, as
    // the checks below confirm.
    const Attempt a = attempt_with_settings(parameters, 41, false, true);
    EXPECT_EQ(a.task, 41);
    EXPECT_EQ(a.tempo_ms, 750.0);
    EXPECT_EQ(a.articulation, 0.6);
    EXPECT_EQ(a.instrument, "koto.wav");
    // midi_mode false is expected to select the wav sound mode.
    EXPECT_EQ(a.sound_mode, SoundMode::wav);
    EXPECT_FALSE(a.first_attempt);
    EXPECT_TRUE(a.correct);
}

TEST(SessionRecorderTest, WithoutARecordNothingIsStoredAndNothingBreaks) {
    QTemporaryDir dir;
    // A plain file stands where a folder is needed, so the record path below it cannot be created.
    QFile blocker(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TrainingRecord record(blocker.fileName() + QStringLiteral("/verlauf.sqlite"));
    // No clock is passed here, so the recorder's own default is used.
    SessionRecorder recorder(record, Program::klangor1);
    EXPECT_EQ(recorder.child_name(), QStringLiteral("Ohne Namen"));
    // With no usable record, recording returns false instead of failing hard, and the default
    // child name is still given.
    EXPECT_FALSE(recorder.record_attempt(trainer1_attempt(1)));
}

} // namespace
} // namespace klangor
