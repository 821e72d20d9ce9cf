#include "widgets/record_controller.h"

#include "core/exercise_parameters.h"
#include "platform/clock_virtual.h"
#include "platform/event_pump_virtual.h"
#include "platform/midi_system_recording.h"
#include "record/training_plan.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace klangor {
namespace {

// The controller on a virtual clock with no window: what it shows is only noted.
class RecordControllerTest : public ::testing::Test {
protected:
    RecordControllerTest() {
        controller.set_views({
            .caption = [this](const QString& caption) { captions.push_back(caption); },
            .session_end = [this](int exercises, int correct) { ends.emplace_back(exercises, correct); },
            .record_notice = {},
            .attempts_written = {},
        });
    }

    void score(bool correct) {
        Attempt attempt;
        attempt.task = 3;
        attempt.correct = correct;
        controller.attempt_scored(attempt);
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
    HeardTime heard_time{{parameters, [this] { return midi_output.midi_out(); }, {}, {}}};
    bool playing = false;
    std::vector<QString> captions;
    std::vector<std::pair<int, int>> ends;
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
                                 .audio_output = {}},
                                Program::klangor2,
                                QStringLiteral("KLANGOR 2")};
};

TEST_F(RecordControllerTest, TheSessionsEndWaitsUntilThePatternHasEndedOnTheProgramsClock) {
    TrainingPlan plan;
    plan.session_goal = 2;
    ASSERT_TRUE(controller.record().set_plan(controller.record().default_child().value(), plan));
    controller.apply_plan();
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 0 / 2"));

    score(true);
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 1 / 2"));
    playing = true; // trainer 1 replays after a wrong answer: the goal is reached while a pattern plays
    score(false);
    EXPECT_EQ(captions.back(), QStringLiteral("KLANGOR 2 – 0 / 2")) << "the next exercise begins anew";
    pump.wait_without_input(clock.time_ms() + 1000);
    EXPECT_TRUE(ends.empty()) << "nothing covers a pattern while it plays";

    playing = false;
    const std::uint32_t ended_at = clock.time_ms();
    pump.wait_without_input(ended_at + 199);
    pump.wait_without_input(ended_at + 200); // it looks again every 200 ms
    EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{2, 1}}));
    pump.wait_without_input(ended_at + 2000);
    EXPECT_EQ(ends.size(), 1U) << "shown once";
}

} // namespace
} // namespace klangor
