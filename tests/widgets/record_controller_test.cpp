/*
 * Checks the record controller with a virtual clock and event pump and no window. Each view
 * callback only appends what it would show to a vector. The controller counts each scored attempt
 * toward the session goal and shows the session's end only once no pattern is playing. It writes
 * to the record in a later turn of the Qt event loop, retrying in milliseconds while another
 * connection holds the database's write lock.
 */
#include "widgets/record_controller.h"

#include "core/exercise_parameters.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_virtual.h"
#include "platform/midi_system_recording.h"
#include "record/training_plan.h"
#include "tests/record/record_fixtures.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace klangor {
namespace {

using namespace std::chrono_literals;

// The controller on a virtual clock with no window: what it shows is only noted.
class RecordControllerTest : public ::testing::Test {
protected:
    // Each view appends to a member list, so a test reads the last caption or the number of ends
    // shown.
    RecordControllerTest() {
        controller.set_views({
            .caption = [this](const QString& caption) { captions.push_back(caption); },
            .session_end = [this](int exercises, int correct) { ends.emplace_back(exercises, correct); },
            .record_notice = [this](const QString& text) { notices.push_back(text); },
            .attempts_written = [this] { ++written; },
        });
    }

    void score(bool correct) {
        Attempt attempt;
        attempt.task = 3;
        attempt.correct = correct;
        controller.attempt_scored(attempt);
        // Without this turn the attempt would still be queued when the test checks the record.
        QCoreApplication::processEvents(); // the attempt is written in the loop's next turn
    }

    QTemporaryDir dir;
    ClockVirtual clock{1000};
    EventPumpVirtual pump{clock};
    WavTonesSilent wav;
    MidiSystemRecording midi_system{{{"Synth", MidiTechnology::synthesizer}}};
    ExerciseParameters parameters = trainer2_defaults();
    MidiOutput midi_output{midi_system, TrainerVariant::trainer2};
    SoundPanel sound_panel{midi_output, parameters};
    // The MIDI output is fetched through a lambda, so heard_time reads it each time it asks, not
    // once at construction.
    HeardTime heard_time{{parameters, [this] { return midi_output.midi_out(); }, {}, {}}};
    bool playing = false;
    std::vector<QString> captions;
    std::vector<std::pair<int, int>> ends;
    std::vector<QString> notices;
    int written = 0;
    // Declared last, so every member it refers to is already constructed, because members are
    // built in declaration order.
    RecordController controller{{.clock = clock,
                                 .pump = pump,
                                 .wav_tones = wav,
                                 .parameters = parameters,
                                 .midi_output = midi_output,
                                 .sound_panel = sound_panel,
                                 .heard_time = heard_time,
                                 .pattern_playing = [this] { return playing; },
                                 .audio_notice = {},
                                 .record_path = dir.filePath(QStringLiteral("verlauf.sqlite")),
                                 .audio_output = {},
                                 // Retries in milliseconds, and a notice at the first failure.
                                 .record_writing = {.first_retry = 1ms,
                                                    .longest_retry = 20ms,
                                                    .notice_after = 0ms,
                                                    .busy_wait = 10ms}},
                                Program::klangor2,
                                QStringLiteral("KLANGOR 2")};
};

TEST_F(RecordControllerTest, TheSessionsEndWaitsUntilThePatternHasEndedOnTheProgramsClock) {
    TrainingPlan plan;
    plan.session_goal = 2;
    ASSERT_TRUE(controller.record().set_plan(controller.record().default_child().value(), plan));
    // Applying the plan with a goal of 2 starts the count, and the caption shows 0 of 2.
    controller.apply_plan();
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 0 / 2"));

    score(true);
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 1 / 2"));
    playing = true; // trainer 1 replays after a wrong answer: the goal is reached while a pattern plays
    score(false);
    // Reaching the goal resets the count for the next exercise before the end is shown.
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 0 / 2")) << "the next exercise begins anew";
    pump.wait_without_input(clock.time_ms() + 1000);
    EXPECT_TRUE(ends.empty()) << "nothing covers a pattern while it plays";

    playing = false;
    const std::uint32_t ended_at = clock.time_ms();
    // One millisecond short of the 200 ms check, nothing is shown. At exactly 200 ms the end
    // appears with 2 exercises and 1 correct.
    pump.wait_without_input(ended_at + 199);
    pump.wait_without_input(ended_at + 200); // it looks again every 200 ms
    EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{2, 1}}));
    pump.wait_without_input(ended_at + 2000);
    EXPECT_EQ(ends.size(), 1U) << "shown once";
}

// The goal and the draw count an answer at once; only the disk waits, here for another program that holds
// the record's write lock. The answers follow once it lets go, and the sync hears of them only then.
TEST_F(RecordControllerTest, TheGoalCountsAtOnceWhileTheRecordIsLockedAndTheAnswersFollow) {
    TrainingPlan plan;
    plan.session_goal = 2;
    ASSERT_TRUE(controller.record().set_plan(controller.record().default_child().value(), plan));
    controller.apply_plan();
    RawDatabase other(dir.filePath(QStringLiteral("verlauf.sqlite")), QStringLiteral("other"));
    QSqlQuery lock(other.db());
    // An exclusive transaction on a second connection holds SQLite's write lock, so the
    // controller's writes cannot get through.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    score(true);
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 1 / 2"));
    score(false); // returns while the lock is held
    EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(controller.record().writes_waiting(), 4U) << "the session's start, two answers, its end";
    // notice_after is 0 ms, so the first failed write already raises a notice.
    ASSERT_TRUE(eventually([&] { return !notices.empty(); }));
    EXPECT_EQ(written, 0);

    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    // The second notice reports that the queued writes went through once the lock was released.
    ASSERT_TRUE(eventually([&] { return written > 0 && notices.size() == 2; }));
    EXPECT_EQ(controller.record().writes_waiting(), 0U);
    const std::vector<SessionSummary> sessions =
        controller.record().session_summaries(controller.recorder().child_id().value());
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].attempts, 2);
    EXPECT_EQ(sessions[0].goal, 2);
    // With the queue empty, letting time pass raises no further notices.
    pump.wait_without_input(clock.time_ms() + 1000);
    EXPECT_EQ(notices.size(), 2U) << "one notice each way";
}

} // namespace
} // namespace klangor
