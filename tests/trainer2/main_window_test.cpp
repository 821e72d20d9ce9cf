#include "trainer2/main_window.h"

#include "platform/midi_system_recording.h"
#include "platform/program_launcher_recording.h"
#include "record/training_record.h"
#include "tests/core/random_scripted.h"
#include "tests/trainer1/system_event_pump.h"
#include "tests/trainer2/trainer2_window_rig.h"
#include "trainer2/window_layout.h"
#include "widgets/about_panel.h"
#include "widgets/adult_menu.h"
#include "widgets/help_panel.h"
#include "widgets/latency_test_dialog.h"
#include "widgets/session_end_screen.h"
#include "widgets/settings_panel.h"
#include "widgets/sound_panel_widget.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace klangor::trainer2 {
namespace {

using klangor::testing::SystemEventPump;

using klangor::testing::k_stamp_offset;
using klangor::testing::Trainer2Window;

class Trainer2WindowTest : public ::testing::Test, public Trainer2Window {};

// Task 22 started at 1000: melody from 4000, tones at 4000, 5001, 6002; the window is open after
// 5701 and until 6603, when the last tone stops; the end step at 8003.
TEST_F(Trainer2WindowTest, APressHandledLateIsJudgedByItsStamp) {
    press_later(Qt::Key_Space, 6602, 6640); // pressed 1 ms before the close, handled 37 ms after it
    start(22);
    EXPECT_EQ(clock.time_ms(), 8003U);
    EXPECT_EQ(window.score().correct_count, 1);
    EXPECT_EQ(window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "100 %");
    EXPECT_EQ(window.settings_panel().correct_field()->objectName(), "Edit2") << "the count in the upper box";
    ASSERT_EQ(window.judged_presses().size(), 1U);
    EXPECT_DOUBLE_EQ(window.judged_presses().front().offset_ms, 600.0);
    EXPECT_EQ(window.board().smileys().size(), 1U);
    const QImage board = control("PaintBox1")->grab().toImage();
    bool smiley_painted = false;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            smiley_painted = smiley_painted || board.pixelColor(x, y) != QColor(0xC0, 0xC0, 0xC0);
        }
    }
    EXPECT_TRUE(smiley_painted);
    EXPECT_TRUE(window.settings_panel().new_exercise_button()->isEnabled());
    EXPECT_FALSE(window.response_button().isEnabled());

    press_later(Qt::Key_Space, 8003 + 5701 - 1000 - 30, 8003 + 5701 - 1000 + 5); // 30 ms before the opening
    start(22);
    EXPECT_EQ(window.score().answer_count, 2);
    EXPECT_EQ(window.score().correct_count, 1);
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "50 %");
}

TEST_F(Trainer2WindowTest, DuringARunTheArrowIsDisabledAndThePanelsShowIt) {
    bool arrow_enabled = true;
    bool response_enabled = false;
    QColor status;
    pump.input().post_input(4500, [&] {
        arrow_enabled = window.settings_panel().new_exercise_button()->isEnabled();
        response_enabled = window.response_button().isEnabled();
        status = window.status_panel().palette().color(QPalette::Window);
    });
    EXPECT_EQ(window.status_panel().palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    start(22);
    EXPECT_FALSE(arrow_enabled);
    EXPECT_TRUE(response_enabled);
    EXPECT_NE(status, QColor(0, 0xFF, 0));
    EXPECT_EQ(window.status_panel().palette().color(QPalette::Window), QColor(0, 0xFF, 0));
}

TEST_F(Trainer2WindowTest, AutoRepeatedKeysNeitherStartNorAnswer) {
    random.draws = {22};
    press(Qt::Key_Space, clock.time_ms(), true);
    EXPECT_EQ(clock.time_ms(), 1000U) << "a held space bar starts nothing";
    pump.input().post_input(6000, [this] { press(Qt::Key_Space, 6000, true); });
    start(22);
    EXPECT_TRUE(window.judged_presses().empty());
    EXPECT_EQ(window.score().correct_count, 0);
}

TEST_F(Trainer2WindowTest, EnterRightAndTheArrowStartAsTheSpaceBarDoes) {
    const std::uint32_t run_ms = 7003;
    random.draws = {22};
    press(Qt::Key_Return, clock.time_ms());
    EXPECT_EQ(clock.time_ms(), 1000U + run_ms);
    press(Qt::Key_Right, clock.time_ms()); // the repeat after the miss
    EXPECT_EQ(clock.time_ms(), 1000U + 2 * run_ms);
    random.draws = {22};
    window.settings_panel().new_exercise_button()->click();
    EXPECT_EQ(clock.time_ms(), 1000U + 3 * run_ms);
    press(Qt::Key_A, clock.time_ms());
    EXPECT_EQ(clock.time_ms(), 1000U + 3 * run_ms);
}

TEST_F(Trainer2WindowTest, TheSpaceBarStartsTheFirstExerciseWhileTheAboutPanelShows) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(window.about_panel().ok_button()->focusPolicy(), Qt::NoFocus);
    random.draws = {22};
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(random.calls, 1) << "the first exercise ran";
    EXPECT_TRUE(window.about_panel().isVisible());
}

// A control the child or an adult left focused before a run: the space bar must still answer.
struct FocusHolderCase {
    const char* name;
    std::function<QWidget*(trainer2::MainWindow&)> focus;
};

void PrintTo(const FocusHolderCase& c, std::ostream* out) {
    *out << c.name;
}

class Trainer2FocusTest : public ::testing::TestWithParam<FocusHolderCase>, public Trainer2Window {};

// Task 22: the window is open from 5701 to 6603; the end step at 8003.
TEST_P(Trainer2FocusTest, TheSpaceBarDuringARunAnswersWhicheverControlHeldTheFocus) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* holder = GetParam().focus(window);
    ASSERT_NE(holder, nullptr);
    holder->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), holder);
    QWidget* focused_while_playing = nullptr;
    // A held key's repeat inside the window neither answers nor uses up the attempt.
    pump.input().post_input(5800, [&] { press_focused(Qt::Key_Space, 5800, true); });
    pump.input().post_input(6000, [&] {
        focused_while_playing = QApplication::focusWidget();
        press_focused(Qt::Key_Space, 6000);
    });
    random.draws = {22};
    window.settings_panel().new_exercise_button()->click();
    EXPECT_EQ(focused_while_playing, &window.response_button());
    ASSERT_EQ(window.judged_presses().size(), 1U) << "the press answered instead of pressing the control";
    EXPECT_EQ(window.judged_presses().front().press_time, 6000U);
    EXPECT_TRUE(window.judged_presses().front().on_time);
    EXPECT_EQ(window.score().correct_count, 1);
    EXPECT_EQ(QApplication::focusWidget(), &window) << "the end step gives the focus back to the window";

    random.draws = {22};
    press_focused(Qt::Key_Space, clock.time_ms());
    EXPECT_EQ(window.score().answer_count, 2) << "between runs the space bar starts the next one";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, Trainer2FocusTest,
    ::testing::Values(FocusHolderCase{"SoundTestButton",
                                      [](trainer2::MainWindow& window) -> QWidget* {
                                          window.sound_panel().hae_midilaitteet();
                                          return window.sound_panel().findChild<QPushButton*>(
                                              QStringLiteral("Button2"));
                                      }},
                      FocusHolderCase{"HelpText",
                                      [](trainer2::MainWindow& window) -> QWidget* {
                                          window.help_panel().show_memo(0);
                                          return window.help_panel().memo(0);
                                      }}),
    [](const ::testing::TestParamInfo<FocusHolderCase>& info) { return std::string(info.param.name); });

TEST_F(Trainer2WindowTest, StartUpSendsChannelTwoVolumeBeforeChannelOne) {
    const auto& delivered = midi_system.delivered();
    const auto at = [&](std::uint32_t message) {
        return std::find_if(delivered.begin(), delivered.end(),
                            [&](const auto& d) { return d.second == message; });
    };
    ASSERT_NE(at(0x7F07B1), delivered.end());
    ASSERT_NE(at(0x7F07B0), delivered.end());
    EXPECT_LT(at(0x7F07B1), at(0x7F07B0));
    EXPECT_DOUBLE_EQ(window.parameters().articulation, 0.6);
    EXPECT_EQ(window.parameters().background_colour, colours::green);
    EXPECT_EQ(window.windowTitle(), "KLANGOR 2");
}

TEST_F(Trainer2WindowTest, MenusInTheirOrder) {
    QStringList titles;
    for (const QAction* menu : window.menuBar()->actions()) {
        titles << menu->text();
        EXPECT_TRUE(menu->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{"DATEI", "INSTRUMENTE", "SOUND", "NUTZUNGSHINWEISE", "ERWACHSENE"}));
    QStringList file;
    for (const QAction* item : window.menuBar()->actions().front()->menu()->actions()) {
        file << item->text();
    }
    EXPECT_EQ(file, (QStringList{"KLANGOR 1", "RESET", "EXIT"}));
}

TEST_F(Trainer2WindowTest, HelpMemosHoldTheirLinesStackAndLieInFrontOfTheSoundPanel) {
    window.show();
    action("NI1")->trigger();
    action("PELAAMINEN1")->trigger();
    action("YLEISOHJE1")->trigger();
    HelpPanel& help = window.help_panel();
    const QStringList operating = help.memo(2)->toPlainText().split('\n');
    ASSERT_EQ(operating.size(), 55);
    EXPECT_EQ(operating.front(), "KLANGOR 2  KANN AM EINFACHSTEN MIT DER");
    EXPECT_EQ(operating[18], "LETZTE TON DER REIHE  ERKLINGT. BEACHTEN");
    EXPECT_EQ(operating[43], "WIE IN KLANGOR 1  MIT  DER ENTER-TASTE,");
    EXPECT_EQ(operating.back(), "JEDERZEIT GEWECHSELT WERDEN.");
    const QStringList settings = help.memo(1)->toPlainText().split('\n');
    ASSERT_EQ(settings.size(), 58);
    EXPECT_EQ(settings[44], "IN KLANGOR 2 KÖNNEN SIE ZWISCHEN DEM");
    EXPECT_EQ(settings[52], "DESHALB KÖNNEN SIE IN KLANGOR 2 AUCH AUF");

    // Memo4 lies on Memo1: it stays in view; the help panel lies in front of the SOUND panel.
    EXPECT_TRUE(help.memo(0)->isVisible());
    EXPECT_TRUE(help.memo(2)->isVisible());
    const QWidget* client = &window.client_area();
    const QPoint inside = help.geometry().center();
    EXPECT_EQ(client->childAt(inside)->objectName().startsWith("Memo4") ||
                  help.isAncestorOf(client->childAt(inside)),
              true);
    QTest::mouseClick(help.ok_button(), Qt::LeftButton);
    EXPECT_FALSE(help.isVisible());
    EXPECT_FALSE(help.memo(2)->isVisible());
}

TEST_F(Trainer2WindowTest, ResetDuringARunEmptiesTheBoxesAndTheRunIsScored) {
    // The first run: a hit. The second: reset in the middle, then a hit.
    press_later(Qt::Key_Space, 6000, 6000);
    start(22);
    ASSERT_EQ(window.score().correct_count, 1);
    const std::uint32_t second = clock.time_ms();
    pump.input().post_input(second + 3500, [this] {
        action("ALOITAALUSTA1")->trigger();
        EXPECT_EQ(window.settings_panel().correct_field()->text(), " ");
        EXPECT_EQ(window.settings_panel().percentage_field()->text(), " ");
        EXPECT_TRUE(window.board().smileys().empty());
    });
    press_later(Qt::Key_Space, second + 5000, second + 5000);
    start(22);
    EXPECT_EQ(window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "100 %");
}

// Task 22 as above. The runs: a hit 1 ms before the close, a miss without a press (from 8003: last
// onset 13005), and its repeat (from 15006: last onset 20008) hit 50 ms before the last onset.
TEST_F(Trainer2WindowTest, EachScoredRunAndEachRepeatIsRecordedWithOffsetAndBounds) {
    press_later(Qt::Key_Space, 6602, 6602);
    start(22);
    start(22);
    press_later(Qt::Key_Space, 19958, 19958);
    press(Qt::Key_Space, clock.time_ms()); // the repeat
    ASSERT_EQ(clock.time_ms(), 22009U);

    const std::vector<AttemptRow> rows = unnamed_attempts();
    ASSERT_EQ(rows.size(), 3U);
    struct Expected {
        bool first_attempt;
        bool correct;
        std::optional<double> offset_ms;
    };
    const std::array<Expected, 3> expected{
        {{true, true, 600.0}, {true, false, std::nullopt}, {false, true, -50.0}}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Attempt& attempt = rows[i].attempt;
        EXPECT_EQ(rows[i].program, Program::klangor2) << i;
        EXPECT_EQ(attempt.task, 22) << i;
        EXPECT_EQ(attempt.first_attempt, expected[i].first_attempt) << i;
        EXPECT_EQ(attempt.correct, expected[i].correct) << i;
        EXPECT_EQ(attempt.offset_ms, expected[i].offset_ms) << i;
        // Opens 700 ms into the penultimate tone (5701 - 6002), closes with the last tone's stop (6603 -
        // 6002).
        EXPECT_EQ(attempt.window_open_ms, -301.0) << i;
        EXPECT_EQ(attempt.window_close_ms, 601.0) << i;
        EXPECT_FALSE(attempt.answer_ms.has_value()) << i;
    }
    EXPECT_EQ(window.score().answer_count, 2) << "the repeat is recorded but not counted";
}

TEST_F(Trainer2WindowTest, TheAdultsMenuIsDisabledWhileAPatternPlays) {
    std::vector<bool> enabled_while_playing;
    for (const std::uint32_t at : {2000U, 4500U, 6700U}) {
        pump.input().post_input(at, [&] {
            enabled_while_playing.push_back(window.adult_menu().menu()->menuAction()->isEnabled());
        });
    }
    EXPECT_TRUE(window.adult_menu().menu()->menuAction()->isEnabled());
    start(22);
    EXPECT_THAT(enabled_while_playing, ::testing::ElementsAre(false, false, false));
    EXPECT_TRUE(window.adult_menu().menu()->menuAction()->isEnabled());
}

// A record that already holds a compensation of 190 ms for the output in use, from an earlier test.
QString record_with_compensation(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    TrainingRecord record(path);
    EXPECT_TRUE(record.set_output_latency_ms(QStringLiteral("Synth"), 190));
    return path;
}

struct ShiftedBoundCase {
    std::uint32_t press;
    bool hit;
};

class Trainer2CompensationTest : public ::testing::TestWithParam<ShiftedBoundCase> {};

// Task 22: the window 5701..6603 and the last onset 6002 as heard through the engine; the headphones
// add 190 ms, so the child hears the window as 5891..6793 and the last onset at 6192.
TEST_P(Trainer2CompensationTest, PressesAreJudgedAgainstTheCompensatedOnsets) {
    const ShiftedBoundCase c = GetParam();
    QTemporaryDir dir;
    Trainer2Window t(600, record_with_compensation(dir));
    EXPECT_EQ(t.window.compensation_ms(), 190);
    t.press_later(Qt::Key_Space, c.press, c.press);
    t.start(22);
    EXPECT_EQ(t.window.score().correct_count, c.hit ? 1 : 0);
    ASSERT_EQ(t.window.judged_presses().size(), 1U);
    const JudgedPress& judged = t.window.judged_presses().front();
    EXPECT_DOUBLE_EQ(judged.offset_ms, static_cast<double>(c.press) - 6192.0);
    EXPECT_DOUBLE_EQ(judged.window_open_ms, -301.0) << "the window moves with the onset";
    EXPECT_DOUBLE_EQ(judged.window_close_ms, 601.0);
    const std::vector<AttemptRow> rows = t.unnamed_attempts();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows.front().attempt.correct, c.hit);
    EXPECT_EQ(rows.front().attempt.offset_ms, static_cast<double>(c.press) - 6192.0);
}

INSTANTIATE_TEST_SUITE_P(EachShiftedBound, Trainer2CompensationTest,
                         ::testing::Values(ShiftedBoundCase{5890, false}, ShiftedBoundCase{5892, true},
                                           ShiftedBoundCase{6792, true}, ShiftedBoundCase{6794, false}),
                         [](const ::testing::TestParamInfo<ShiftedBoundCase>& info) {
                             return "press_" + std::to_string(info.param.press);
                         });

struct HeardLatencyCase {
    const char* name;
    bool wav_voice; // else the MIDI port, which sounds as messages arrive
    std::uint32_t press;
    bool hit;
    double offset_ms;
};

void PrintTo(const HeardLatencyCase& c, std::ostream* out) {
    *out << c.name;
}

class Trainer2HeardLatencyTest : public ::testing::TestWithParam<HeardLatencyCase> {};

// The engine's output is heard 40 ms after its stamps. Task 22: the WAV voice is placed at its stamps, so
// the child hears the last onset at 6002 + 40 = 6042 and the window closes at 6603 + 40 = 6643; a port of
// the system sounds on arrival, so there the onset stays at 6002 and the window closes at 6603.
TEST_P(Trainer2HeardLatencyTest, PressesAreJudgedAgainstTheOnsetsAsTheOutputInUseIsHeard) {
    const HeardLatencyCase& c = GetParam();
    Trainer2Window t(600, {}, [] { return 40.0; });
    t.window.parameters().midi_mode = !c.wav_voice;
    t.press_later(Qt::Key_Space, c.press, c.press);
    t.start(22);
    EXPECT_EQ(t.window.score().correct_count, c.hit ? 1 : 0);
    ASSERT_EQ(t.window.judged_presses().size(), 1U);
    const JudgedPress& judged = t.window.judged_presses().front();
    EXPECT_EQ(judged.on_time, c.hit);
    EXPECT_DOUBLE_EQ(judged.offset_ms, c.offset_ms);
    EXPECT_DOUBLE_EQ(judged.window_open_ms, -301.0) << "the window moves with the onset";
    EXPECT_DOUBLE_EQ(judged.window_close_ms, 601.0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Trainer2HeardLatencyTest,
                         ::testing::Values(HeardLatencyCase{"WavVoiceAfterTheOnset", true, 6142, true, 100.0},
                                           HeardLatencyCase{"WavVoiceBeforeItsClose", true, 6642, true,
                                                            600.0},
                                           HeardLatencyCase{"PortAfterTheOnset", false, 6102, true, 100.0},
                                           HeardLatencyCase{"PortAfterItsClose", false, 6642, false, 640.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The latency test's taps are timed by the window's own mapping of the event stamps: each tap is handled
// 25 ms after it was made, and still counts as made 190 ms after its click was heard.
TEST_F(Trainer2WindowTest, TheLatencyTestTimesTapsByTheirStampsAndTheRunJudgesWithTheResult) {
    int taps = 0;
    QTimer::singleShot(0, [this, &taps] {
        auto* dialog = qobject_cast<LatencyTestDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return; // the missing compensation below fails the test
        }
        dialog->start_run();
        for (const std::uint32_t heard : dialog->heard_onsets()) {
            clock.set(heard + 190 + 25);
            QKeyEvent tap(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            tap.setTimestamp(heard + 190 + k_stamp_offset);
            QApplication::sendEvent(dialog, &tap);
            ++taps;
        }
        dialog->finish_run();
        dialog->accept();
    });
    // Stamped input the window has seen before: one event that arrived at once.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    move.setTimestamp(clock.time_ms() + k_stamp_offset);
    QApplication::sendEvent(&window, &move);
    for (QAction* item : window.adult_menu().menu()->actions()) {
        if (item->text() == QStringLiteral("LATENZTEST …")) {
            item->trigger();
        }
    }
    EXPECT_EQ(taps, 16);
    EXPECT_EQ(window.compensation_ms(), 190);
    EXPECT_EQ(window.recorder().record().output_latency_ms(QStringLiteral("Synth")), 190);
    EXPECT_EQ(status_line(), QStringLiteral("Latenzausgleich: +190 ms"));

    // The next run hears its last onset 190 ms later: a press 100 ms after it is a hit 100 ms late.
    const std::uint32_t start_at = clock.time_ms();
    const std::uint32_t last_onset = start_at + 5002 + 190;
    press_later(Qt::Key_Space, last_onset + 100, last_onset + 100);
    start(22);
    ASSERT_EQ(window.judged_presses().size(), 1U);
    EXPECT_TRUE(window.judged_presses().front().on_time);
    EXPECT_DOUBLE_EQ(window.judged_presses().front().offset_ms, 100.0);
}

// The window's design is wider than the test screen (805 pixels against 800): restored after being
// maximised, it still fits the screen's work area with its frame.
TEST_F(Trainer2WindowTest, ARestoredWindowFitsTheWorkArea) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showNormal();
    QCoreApplication::processEvents();
    window.showMaximized();
    QCoreApplication::processEvents();
    window.showNormal();
    QCoreApplication::processEvents();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " in "
        << area.width() << "x" << area.height();
}

// The about panel's described labels keep their places; the program's own last line, wider than its
// place, stays well inside the panel at every size, not up to its edge.
TEST(Trainer2AboutPanelTest, TheDescribedLabelsKeepTheirPlacesAndTheOwnLineStaysInside) {
    for (const int screen_height : {600, 755, 768, 1080}) {
        Trainer2Window rig(screen_height);
        const AboutPanel& panel = rig.window.about_panel();
        const int margin = scale_edge(8, screen_height);
        for (const ControlPlace& row : k_window_layout) {
            if (row.parent != "Panel6" || !row.name.starts_with("Label")) {
                continue;
            }
            const auto* label = panel.findChild<QLabel*>(QString::fromUtf8(row.name.data(), row.name.size()));
            ASSERT_NE(label, nullptr) << row.name;
            const Rect place = scale_rect(row.bounds, screen_height);
            const QRect shown = label->geometry();
            EXPECT_EQ(shown.top(), place.top) << row.name << " at " << screen_height;
            EXPECT_GE(shown.width(), label->sizeHint().width()) << row.name << " shows all its text";
            if (row.name == "Label10") { // "Neufassung 2026", not one of the described lines
                EXPECT_GE(shown.left(), margin) << screen_height;
                EXPECT_LE(shown.right() + 1, panel.width() - margin) << screen_height;
            } else {
                EXPECT_EQ(shown.left(), place.left) << row.name << " at " << screen_height;
            }
        }
    }
}

TEST(Trainer2CompensationShownTest, TheSoundPanelShowsTheStoredCompensation) {
    QTemporaryDir dir;
    Trainer2Window t(600, record_with_compensation(dir));
    t.action("NI1")->trigger();
    EXPECT_EQ(t.status_line(), QStringLiteral("Latenzausgleich: +190 ms"));
}

// Scaling at 768: worked figures.
TEST(Trainer2WindowScalingTest, ReferencePanelGridAndControlsAt768) {
    Trainer2Window t(768);
    const QWidget* reference = t.control("pi1");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->geometry(), QRect(41, 297, 83, 32));
    EXPECT_EQ(t.window.screen().reference.width, 83);
    EXPECT_EQ(t.window.screen().reference.height, 32);
    // 16 x 1.28 = 20.48 -> 20, 782 x 1.28 = 1000.96 -> 1001; 311 -> 398.08 -> 398, 542 -> 693.76 -> 694.
    EXPECT_EQ(t.control("Panel13")->geometry(), QRect(20, 398, 981, 296));
    EXPECT_EQ(scale_edge(layout_extent(k_window_layout).height, 768), 694)
        << "the layout needs Panel13's lower edge";
    // The arrow covers the start button, the response button and the status panel.
    const QWidget* arrow = t.control("BitBtn2");
    for (const char* below : {"BitBtn1", "Button3", "Panel8"}) {
        const QWidget* control = t.control(below);
        EXPECT_TRUE(arrow->geometry().intersects(control->geometry())) << below;
        const QWidgetList siblings =
            arrow->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        EXPECT_LT(siblings.indexOf(const_cast<QWidget*>(control)),
                  siblings.indexOf(const_cast<QWidget*>(arrow)))
            << below << " lies under the arrow";
    }
    t.random.draws = {17}; // eleven notes: columns 1..17
    t.press(Qt::Key_Return, t.clock.time_ms());
    EXPECT_EQ(t.window.screen().note_slots[1].left, 41);
    EXPECT_EQ(t.window.screen().note_slots[11].left, 860) << "column 17: 672 x 1.28 = 860.16";
    EXPECT_DOUBLE_EQ(t.window.grid().grid_unit(), 1.28);
    EXPECT_EQ(t.window.grid().grid_columns().front(), 41);
    EXPECT_EQ(t.window.grid().grid_columns().back(), 911);
    EXPECT_EQ(t.window.grid().grid_rows(), (std::vector<std::int32_t>{297, 246, 195, 143}));
    for (const auto& [task, slot, top] : {std::tuple{27, 1, 143}, {27, 2, 195}, {27, 3, 246}, {27, 4, 297}}) {
        t.random.draws = {task};
        t.press(Qt::Key_Return, t.clock.time_ms());
        t.press(Qt::Key_Return, t.clock.time_ms()); // the repeat after the miss
        EXPECT_EQ(t.window.screen().note_slots[slot].top, top) << task << " slot " << slot;
    }
}

} // namespace
} // namespace klangor::trainer2

namespace klangor::trainer2 {
namespace {

// The plan for "Ohne Namen": loudness tasks only (41..55), two exercises a session.
TEST(Trainer2PlanTest, ThePlanChoosesTheTasksAndItsGoalEndsTheSessionWithAFriendlyScreen) {
    QTemporaryDir dir;
    TrainingPlan plan;
    plan.draw.kinds = {false, false, true};
    plan.session_goal = 2;
    Trainer2Window rig(600, klangor::testing::record_with_plan(dir, plan));
    EXPECT_EQ(rig.window.windowTitle(), QStringLiteral("KLANGOR 2 – 0 / 2"));

    rig.start(3); // the fourth loudness task; no press: a miss, so the next start repeats it
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.window.windowTitle(), QStringLiteral("KLANGOR 2 – 1 / 2"));
    rig.press(Qt::Key_Space, rig.clock.time_ms()); // the repeat is practice, not an exercise of its own
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.window.windowTitle(), QStringLiteral("KLANGOR 2 – 1 / 2"));
    EXPECT_EQ(rig.window.findChild<SessionEndScreen*>(), nullptr);
    rig.start(0);

    const std::vector<AttemptRow> rows = rig.unnamed_attempts();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].attempt.task, 44);
    EXPECT_EQ(rows[2].attempt.task, 41);
    auto* screen = rig.window.findChild<SessionEndScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->text(), QStringLiteral("2 Übungen geschafft!\n0 davon richtig."));
    EXPECT_EQ(rig.window.windowTitle(), QStringLiteral("KLANGOR 2 – 0 / 2")) << "the next start begins anew";
    TrainingRecord& record = rig.window.recorder().record();
    const std::vector<SessionSummary> sessions = record.session_summaries(record.default_child().value());
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].goal, 2);
    EXPECT_TRUE(sessions[0].completed_ms.has_value());
}

// With the adaptive tempo on, a miss makes the next exercise slower; the repeat is practice and moves
// nothing, and replays the old durations.
TEST(Trainer2PlanTest, AMissSlowsTheTempoAndTheRepeatDoesNotCount) {
    QTemporaryDir dir;
    TrainingPlan plan;
    tempo_setting(plan, Program::klangor2).adaptive = true;
    Trainer2Window rig(600, klangor::testing::record_with_plan(dir, plan));
    QScrollBar* bar = rig.window.settings_panel().tempo_bar();
    ASSERT_EQ(bar->value(), 1000);
    rig.start(3); // no press: a miss
    QCoreApplication::processEvents();
    const int after_miss = bar->value();
    EXPECT_LT(after_miss, 1000) << "slower than 1000 ms";
    EXPECT_DOUBLE_EQ(rig.window.parameters().tempo, 2000.0 - after_miss);
    EXPECT_DOUBLE_EQ(rig.window.screen().note_slots[1].duration, 1000) << "the repeat keeps its durations";
    rig.press(Qt::Key_Space, rig.clock.time_ms()); // the repeat, missed again
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), after_miss);
}

} // namespace
} // namespace klangor::trainer2
