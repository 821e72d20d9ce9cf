#include "tests/trainer1/trainer1_window_rig.h"
#include "tests/trainer2/trainer2_window_rig.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace klangor {
namespace {

using testing::is_note_on;
using testing::Trainer1Window;
using testing::Trainer2Window;
using testing::TrainerWindowServices;

// Ending the program in each phase of an exercise, by EXIT, by a close request and by the switch.
enum class Ending { exit, close, switch_program };

// A program's menu items that end it, and the program its switch starts.
struct ProgramEnds {
    const char* exit_item;
    const char* switch_item;
    const char* other_program;
};

constexpr ProgramEnds k_trainer1_ends{"LOPETA1", "SIIRRYPELIIN21", "klangor2"};
constexpr ProgramEnds k_trainer2_ends{"Sulje2", "Sulje1", "klangor1"};

// Asks for the end as the user or the desktop does, and notes what the program had done by then.
class EndRequest {
public:
    EndRequest(TrainerWindowServices& services, TrainerWindow& window, ProgramEnds ends, Ending ending)
        : services_(services), window_(window), ends_(ends), ending_(ending) {
        services_.launcher.on_start = [this](std::string_view) {
            log_at_launch = services_.midi_system.log().size();
        };
    }

    void now() {
        requested_at = services_.clock.time_ms();
        log_at_request = services_.midi_system.log().size();
        answers_at_request = window_.score().answer_count;
        switch (ending_) {
        case Ending::exit:
            item(ends_.exit_item)->trigger();
            break;
        case Ending::close:
            window_.close(); // the close button, the desktop's close request or a routed signal
            break;
        case Ending::switch_program:
            item(ends_.switch_item)->trigger();
            break;
        }
    }
    // A close request arrives whether input is handled or not; a menu command only with input.
    void at(std::uint32_t at_ms) {
        if (ending_ == Ending::close) {
            services_.pump.post_system_event(at_ms, [this] { now(); });
        } else {
            services_.pump.input().post_input(at_ms, [this] { now(); });
        }
    }

    std::uint32_t requested_at = 0;
    std::size_t log_at_request = 0;
    std::int32_t answers_at_request = 0;
    std::size_t log_at_launch = 0;

private:
    QAction* item(const char* name) const { return window_.findChild<QAction*>(QString::fromLatin1(name)); }

    TrainerWindowServices& services_;
    TrainerWindow& window_;
    ProgramEnds ends_;
    Ending ending_;
};

// What every end leaves: silence, nothing scored after the request, the device closed last, the loop
// left at once, and a window that takes no more input.
void expect_clean_end(TrainerWindowServices& services, TrainerWindow& window, const EndRequest& request,
                      const ProgramEnds& ends, Ending ending) {
    ASSERT_NE(request.requested_at, 0U) << "the request was handled";
    EXPECT_LE(services.clock.time_ms() - request.requested_at, 500U) << "the handler below returned at once";
    EXPECT_EQ(services.quit_calls, 1);
    EXPECT_EQ(services.voice_releases, 1);
    EXPECT_FALSE(window.playback().playing);
    EXPECT_FALSE(window.playback().sounding);

    const std::vector<MidiCall>& log = services.midi_system.log();
    ASSERT_GE(log.size(), request.log_at_request);
    EXPECT_TRUE(std::none_of(log.begin() + static_cast<std::ptrdiff_t>(request.log_at_request), log.end(),
                             is_note_on))
        << "no tone starts after the request";
    EXPECT_EQ(log.back().kind, MidiCall::Kind::close) << "the device is closed, and nothing is sent after";
    EXPECT_EQ(window.score().answer_count, request.answers_at_request)
        << "nothing is scored after the request";

    // The window is gone for the user, and input still queued does nothing.
    EXPECT_TRUE(window.isHidden());
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(&window, key);
    }
    EXPECT_EQ(window.score().answer_count, request.answers_at_request);

    if (ending == Ending::switch_program) {
        EXPECT_EQ(services.launcher.requested(), (std::vector<std::string>{ends.other_program}));
        ASSERT_GT(request.log_at_launch, 0U);
        EXPECT_EQ(log[request.log_at_launch - 1].kind, MidiCall::Kind::close)
            << "the device is closed before the start";
    } else {
        EXPECT_TRUE(services.launcher.requested().empty());
    }
}

// klangor1: tasks 0 and 1, the upper played, three tones of 1000 ms; klangor1's phases and its own
// checks: no lit screen, no blink pending, and the replay's last tone never came.
enum class Trainer1Phase { ready, lead_in, melody, awaiting_answer, blink, replay };

void end_trainer1(Trainer1Phase phase, Ending ending) {
    Trainer1Window rig;
    EndRequest request(rig, rig.window, k_trainer1_ends, ending);
    rig.random.draws = {0, 0};
    const std::uint32_t start = rig.clock.time_ms();
    switch (phase) {
    case Trainer1Phase::ready:
        request.now();
        break;
    case Trainer1Phase::lead_in:
        request.at(start + 500);
        QTest::keyClick(&rig.window, Qt::Key_Return);
        break;
    case Trainer1Phase::melody:
        request.at(start + trainer1::ExerciseFlow::k_lead_in_ms + 1200); // the second tone sounds
        QTest::keyClick(&rig.window, Qt::Key_Return);
        break;
    case Trainer1Phase::awaiting_answer:
        QTest::keyClick(&rig.window, Qt::Key_Return);
        request.now();
        break;
    case Trainer1Phase::blink:
        QTest::keyClick(&rig.window, Qt::Key_Return);
        request.at(rig.clock.time_ms() + 700);
        QTest::keyClick(&rig.window, Qt::Key_Down); // wrong
        break;
    case Trainer1Phase::replay:
        QTest::keyClick(&rig.window, Qt::Key_Return);
        request.at(rig.clock.time_ms() + 2000 + 1200);
        QTest::keyClick(&rig.window, Qt::Key_Down); // wrong
        break;
    }
    expect_clean_end(rig, rig.window, request, k_trainer1_ends, ending);
    EXPECT_EQ(rig.window.screen().window_colour, rig.window.parameters().background_colour)
        << "no lit screen";
    EXPECT_FALSE(rig.window.flow().flash_pending);
    EXPECT_NE(rig.window.screen().note_slots[3].colour, rig.window.parameters().highlight_colour)
        << "the replay's last tone never came";
}

// klangor2: task 22 started at 1000, tones at 4000, 5001 and 6002, the end step at 8003.
enum class Trainer2Phase { ready, lead_in, melody, after_last_tone };

void end_trainer2(Trainer2Phase phase, Ending ending) {
    Trainer2Window rig;
    EndRequest request(rig, rig.window, k_trainer2_ends, ending);
    switch (phase) {
    case Trainer2Phase::ready:
        request.now();
        break;
    case Trainer2Phase::lead_in:
        request.at(2500);
        rig.start(22);
        break;
    case Trainer2Phase::melody:
        rig.press_later(Qt::Key_Space, 5800, 5800); // a hit that must not count
        request.at(6200);
        rig.start(22);
        break;
    case Trainer2Phase::after_last_tone:
        request.at(7000);
        rig.start(22);
        break;
    }
    expect_clean_end(rig, rig.window, request, k_trainer2_ends, ending);
    EXPECT_EQ(rig.window.score().answer_count, 0) << "the run is not scored";
}

struct EndingPhase {
    std::string name;
    std::function<void(Ending)> end;
};

std::vector<EndingPhase> every_phase() {
    std::vector<EndingPhase> phases;
    const std::pair<const char*, Trainer1Phase> trainer1[] = {
        {"ready", Trainer1Phase::ready},   {"lead_in", Trainer1Phase::lead_in},
        {"melody", Trainer1Phase::melody}, {"awaiting_answer", Trainer1Phase::awaiting_answer},
        {"blink", Trainer1Phase::blink},   {"replay", Trainer1Phase::replay}};
    for (const auto& [name, phase] : trainer1) {
        phases.push_back(
            {std::string("Trainer1_") + name, [phase](Ending ending) { end_trainer1(phase, ending); }});
    }
    const std::pair<const char*, Trainer2Phase> trainer2[] = {
        {"ready", Trainer2Phase::ready},
        {"lead_in", Trainer2Phase::lead_in},
        {"melody", Trainer2Phase::melody},
        {"after_last_tone", Trainer2Phase::after_last_tone}};
    for (const auto& [name, phase] : trainer2) {
        phases.push_back(
            {std::string("Trainer2_") + name, [phase](Ending ending) { end_trainer2(phase, ending); }});
    }
    return phases;
}

class TrainerEndingTest : public ::testing::TestWithParam<std::tuple<EndingPhase, Ending>> {};

TEST_P(TrainerEndingTest, SilenceNoScoringOrReplayAndTheLoopQuits) {
    const auto& [phase, ending] = GetParam();
    phase.end(ending);
}

std::string ending_case_name(const ::testing::TestParamInfo<std::tuple<EndingPhase, Ending>>& info) {
    const char* endings[] = {"exit", "close", "switch"};
    return std::get<0>(info.param).name + "_" + endings[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, TrainerEndingTest,
                         ::testing::Combine(::testing::ValuesIn(every_phase()),
                                            ::testing::Values(Ending::exit, Ending::close,
                                                              Ending::switch_program)),
                         ending_case_name);

} // namespace
} // namespace klangor
