/*
 * Tests MainWindow end to end through Qt events on a Trainer1Window rig with a virtual clock, a
 * scripted random source, and a recording MIDI system and program launcher. It covers exercises
 * played by keys and clicks, the menus, the about and help panels, reset, and instrument choice.
 * Record tests cover attempts written to a SQLite record, the adult menu resting during playback,
 * choosing a child, and a notice when the record cannot be opened. Timing tests cover click
 * messages with and without time-stamping outputs and a stored latency measurement. Remaining
 * tests cover layout scaling by screen height and the training plan's allowed pairs and adaptive
 * tempo. Each key press that starts an exercise returns only after the melody has played on the
 * virtual clock.
 */
#include "trainer1/main_window.h"

#include "platform/midi_system_recording.h"
#include "platform/program_launcher_recording.h"
#include "record/training_record.h"
#include "tests/core/random_scripted.h"
#include "tests/record/record_fixtures.h"
#include "tests/trainer1/system_event_pump.h"
#include "tests/trainer1/trainer1_window_rig.h"
#include "trainer1/window_layout.h"
#include "widgets/about_panel.h"
#include "widgets/adult_menu.h"
#include "widgets/help_panel.h"
#include "widgets/latency_test_dialog.h"
#include "widgets/note_area_widget.h"
#include "widgets/settings_panel.h"
#include "widgets/window_placing.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace klangor::trainer1 {
namespace {

using klangor::testing::SystemEventPump;

using klangor::testing::Trainer1Window;

class MainWindowTest : public ::testing::Test, public Trainer1Window {};

TEST_F(MainWindowTest, AWholeExerciseByKeys) {
    random.draws = {4, 1}; // tasks 8 and 9, the lower one played
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.screen().note_slots[21].visible);
    // The button stays disabled while the exercise awaits its answer, and is enabled again once
    // the answer is scored.
    EXPECT_FALSE(window.settings_panel().new_exercise_button()->isEnabled());

    // Task 9 (level 6, MIDI key 60) is played on the device that start-up opened.
    const auto& delivered = midi_system.delivered();
    // Each delivered entry pairs a device id with a packed short message; device 0 is the one
    // start-up opened.
    ASSERT_FALSE(delivered.empty());
    EXPECT_NE(
        std::find(delivered.begin(), delivered.end(), std::pair<std::uint32_t, std::uint32_t>{0, 0x00733C90}),
        delivered.end())
        << "note-on key 60 velocity 115";
    EXPECT_EQ(delivered.back(), (std::pair<std::uint32_t, std::uint32_t>{0, 0x00007BB0}));

    QTest::keyClick(&window, Qt::Key_Down);
    // window_pixel samples the window's painted colour; blue 255 is the flash colour, and blue 128
    // (below) is the cleared background.
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 255)) << "the screen is lit in the flash colour";
    EXPECT_EQ(window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "100 %");
    EXPECT_TRUE(window.settings_panel().new_exercise_button()->isEnabled());

    // The smiley at (0, 0) of the board: design 320, 16 in the settings panel.
    const QImage panel = window.settings_panel().grab().toImage();
    EXPECT_EQ(panel.pixel(320 + 9, 16 + 10), qRgb(0, 255, 0)) << "lime face";

    random.draws = {4, 0};
    // In the ready state Right starts a new exercise just as Return does; draws {4, 0} replay
    // tasks 8 and 9 with the upper one played.
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 128)) << "a new exercise clears the lit screen";
    QTest::keyClick(&window, Qt::Key_Down); // wrong: blink and replay
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "50 %");
    EXPECT_EQ(window.screen().note_slots[1].colour, window.parameters().highlight_colour);
    // A point in the upper area away from the rectangles; the upper pattern was played, so this
    // click acknowledges the replay.
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(700, 10));
    EXPECT_EQ(window_pixel(), qRgb(0, 0, 255)) << "a click on the correct area acknowledges the replay";
}

TEST_F(MainWindowTest, AClickOnARectangleIsNoAnswer) {
    random.draws = {0, 0};
    window.settings_panel().new_exercise_button()->click();
    // A click on slot 1's rectangle is no answer; the later click at (600, 100) on empty area is
    // scored as the upper answer, which is correct for pattern 0.
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(20 + 5, 72 + 5)); // slot 1
    EXPECT_EQ(window.score().answer_count, 0);
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(600, 100));
    EXPECT_EQ(window.score().correct_count, 1);
}

TEST_F(MainWindowTest, TheArticulationBarShowsThePreviewAtItsWidth) {
    // Articulation is the bar value divided by 100, and changing it redraws the preview of tasks 0
    // and 1.
    window.settings_panel().articulation_bar()->setValue(30);
    EXPECT_DOUBLE_EQ(window.parameters().articulation, 0.30);
    EXPECT_TRUE(window.screen().note_slots[1].visible);
    EXPECT_EQ(window.screen().note_slots[1].width, 26) << "half the reference width 51, 25.5 to even";
    EXPECT_TRUE(window.screen().note_slots[24].visible);
    // Tempo is 2000 minus the bar value: 2000 − 1800 = 200 ms.
    window.settings_panel().tempo_bar()->setValue(1800);
    EXPECT_DOUBLE_EQ(window.parameters().tempo, 200);
}

// Collects the visible texts of the actions, with an empty string for a separator.
QStringList captions(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) {
        texts.append(action->text());
    }
    return texts;
}

TEST_F(MainWindowTest, MenusInTheirOrderAndNothingDisabled) {
    const QList<QAction*> bar = window.menuBar()->actions();
    EXPECT_EQ(captions(bar),
              (QStringList{"DATEI", "INSTRUMENTE", "SOUND", "NUTZUNGSHINWEISE", "ERWACHSENE"}));
    ASSERT_EQ(bar.size(), 5);
    EXPECT_EQ(bar[2]->menu(), nullptr) << "SOUND is a command of its own";
    EXPECT_EQ(captions(bar[0]->menu()->actions()), (QStringList{"KLANGOR 2", "RESET", "EXIT"}));
    EXPECT_EQ(
        captions(bar[1]->menu()->actions()),
        (QStringList{"KLAVIER", "MARIMBA", "TROMPETE", "KLARINETTE", "KEYBOARD 1", "KEYBOARD 2", "KOTO"}));
    EXPECT_EQ(captions(bar[3]->menu()->actions()),
              (QStringList{"ALLGEMEINE HINWEISE", "EINSTELLUNGEN", "BEDIENUNG"}));
    // After a separator, the shared record's dialog; its state shows above it only while it is on.
    EXPECT_EQ(captions(bar[4]->menu()->actions()),
              (QStringList{"KIND WÄHLEN …", "ÜBUNGSPLAN …", "VERLAUF …", "BERICHT ALS PDF …", "LATENZTEST …",
                           "DATEN EXPORTIEREN …", "DATEN LÖSCHEN …", "", "GEMEINSAMER VERLAUF …"}));
    // Every action anywhere in the window, menus and panels alike, must be enabled and not
    // checkable.
    for (QAction* item : window.findChildren<QAction*>()) {
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        EXPECT_FALSE(item->isCheckable()) << item->text().toStdString();
    }
}

TEST_F(MainWindowTest, TheFirstEnterClosesTheAboutPanelAndTheNextStartsAnExercise) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AboutPanel& about = window.about_panel();
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(QApplication::focusWidget(), about.ok_button());

    // The keys go to the focused OK button, which does not pass them on, so no exercise is drawn
    // and the focus stays put.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    EXPECT_EQ(random.calls, 0) << "the exercise's keys do not pass the focused OK button";
    EXPECT_EQ(QApplication::focusWidget(), about.ok_button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(random.calls, 0);
    EXPECT_EQ(QApplication::focusWidget(), &window);

    random.draws = {0, 0};
    // With the panel closed, Return reaches the window and draws a pair and a pattern.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(random.calls, 2) << "a pair and the played pattern were drawn";
    EXPECT_FALSE(window.playback().answered) << "the melody has played; the answer is awaited";
}

TEST_F(MainWindowTest, HelpMemosStackAndOkHidesThemAll) {
    HelpPanel& help = window.help_panel();
    EXPECT_FALSE(help.isVisible());
    // The line counts and the sampled lines pin the three memos' texts.
    EXPECT_EQ(help.memo(0)->toPlainText().split('\n').size(), 31);
    EXPECT_EQ(help.memo(1)->toPlainText().split('\n').size(), 58);
    EXPECT_EQ(help.memo(2)->toPlainText().split('\n').size(), 45);
    EXPECT_EQ(help.memo(0)->toPlainText().split('\n')[3], "AUF SEITE  8 DES HANDBUCHES");
    EXPECT_EQ(help.memo(0)->toPlainText().split('\n')[23], "KLANGOR 2 IM MENUE \"DATEI\" SPRINGEN.");
    EXPECT_EQ(help.memo(1)->toPlainText().split('\n')[29], "(\"STACCATO\" IN MUSIKSTÜCKEN)");
    EXPECT_EQ(help.memo(2)->toPlainText().split('\n').last(), "VERÄNDERT WERDEN.");

    window.show();
    // After both actions, memos 0 and 2 are shown and memo 1 stays hidden; the point a third
    // across and halfway down finds memo 2 on top.
    action("PELAAMINEN1")->trigger();
    action("YLEISOHJE1")->trigger();
    EXPECT_TRUE(help.isVisible());
    EXPECT_TRUE(help.memo(0)->isVisible());
    EXPECT_FALSE(help.memo(1)->isVisible());
    EXPECT_TRUE(help.memo(2)->isVisible());
    const QWidget* seen = help.childAt(help.width() / 3, help.height() / 2);
    EXPECT_TRUE(help.memo(2)->isAncestorOf(seen)) << "the operating help lies on the general notes";

    // OK hides the panel and every memo in it, so a later action shows only its own memo.
    QTest::mouseClick(help.ok_button(), Qt::LeftButton);
    EXPECT_FALSE(help.isVisible());
    for (std::size_t memo = 0; memo < 3; ++memo) {
        EXPECT_TRUE(help.memo(memo)->isHidden());
    }
    action("SDT1")->trigger();
    EXPECT_TRUE(help.memo(1)->isVisible());
    EXPECT_FALSE(help.memo(0)->isVisible()) << "OK hid the memo shown before";
}

TEST_F(MainWindowTest, ResetInTheMiddleOfAnExerciseClearsScoreAndBoardAndTheExerciseGoesOn) {
    // Four draws cover two exercises of pair 0 with the upper pattern played.
    random.draws = {0, 0, 0, 0};
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Up); // correct
    ASSERT_EQ(window.score().correct_count, 1);

    // Tasks 0 and 1 again, the upper played: its first tone starts 2 s after the Enter.
    const std::uint32_t melody = clock.time_ms() + ExerciseFlow::k_lead_in_ms + 300;
    bool playing_at_reset = false;
    // Triggers the reset from inside the playback, then checks at once that the score fields and
    // the board are blank while the melody keeps playing.
    pump.input().post_input(melody, [&] {
        playing_at_reset = window.playback().playing;
        action("ALOITAALUSTA1")->trigger();
        EXPECT_EQ(window.settings_panel().correct_field()->text(), " ");
        EXPECT_EQ(window.settings_panel().percentage_field()->text(), " ");
        EXPECT_TRUE(window.board().smileys().empty());
    });
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(playing_at_reset);
    EXPECT_FALSE(window.playback().answered) << "the melody played to its end";
    // The score restarts from zero, so the first correct answer after the reset reads 1 and 100 %.
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_EQ(window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(window.settings_panel().percentage_field()->text(), "100 %");
    EXPECT_EQ(window.board().smileys().size(), 1U);
}

TEST_F(MainWindowTest, AnInstrumentGoesToItsHookOrElseToTheMidiDevice) {
    midi_system.clear_log();
    action("MARIMBA1")->trigger();
    // Only the low 16 bits are compared, which hold the status and the program number.
    EXPECT_EQ(midi_system.delivered().back().second & 0xFFFF, 0x0CC0U) << "program change 12 on channel 1";
    EXPECT_EQ(window.parameters().instrument_file, "marimba.wav");
    action("KOTO1")->trigger();
    EXPECT_EQ(midi_system.delivered().back().second & 0xFFFF, 0x6BC0U) << "program change 107";
}

TEST(MainWindowInstrumentHookTest, AHookTakesTheChoiceInMenuOrder) {
    std::vector<int> chosen;
    // The second argument is the instrument hook; once one is given, it receives each choice as an
    // index into the instrument menu.
    Trainer1Window t(600, [&chosen](int index) { chosen.push_back(index); });
    t.midi_system.clear_log();
    for (const char* item : {"PIANO1", "ELEKTRONINEN11", "KOTO1"}) {
        t.action(item)->trigger();
    }
    // In menu order KLAVIER is 0, KEYBOARD 1 is 4 and KOTO is 6.
    EXPECT_EQ(chosen, (std::vector<int>{0, 4, 6}));
    EXPECT_TRUE(t.midi_system.delivered().empty()) << "the hook decides what is sent";
}

// The adults' record, on a temporary file.
TEST_F(MainWindowTest, EachScoredAnswerIsWrittenOnceItsHandlerHasReturned) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    random.draws = {4, 1}; // tasks 8 and 9, the lower one played
    QTest::keyClick(&window, Qt::Key_Return);
    clock.advance(700);
    {
        // Another program holds the record's write lock: the answer's handler returns all the same.
        RawDatabase other(record().path(), QStringLiteral("other"));
        QSqlQuery lock(other.db());
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QTest::keyClick(&window, Qt::Key_Down);
        // With the lock held, neither write reaches the file, but the key handler still returns
        // and the scoring goes on.
        EXPECT_EQ(record().writes_waiting(), 2U) << "the session's start and the answer wait in memory";
        lock.exec(QStringLiteral("ROLLBACK"));
    }
    // The write lock is released when the scope ends, so the waiting writes can now reach the
    // file.
    std::vector<AttemptRow> rows = unnamed_attempts();
    ASSERT_EQ(rows.size(), 1U) << "attempts go to Ohne Namen until a child is chosen";
    EXPECT_EQ(rows[0].program, Program::klangor1);
    const Attempt& right = rows[0].attempt;
    EXPECT_EQ(right.task, 9);
    EXPECT_TRUE(right.correct);
    EXPECT_TRUE(right.first_attempt);
    EXPECT_EQ(right.answer_ms, 700.0);
    // Tempo 1000 ms, articulation 0.55 and piano.wav are the window's defaults.
    EXPECT_EQ(right.tempo_ms, 1000.0);
    EXPECT_EQ(right.articulation, 0.55);
    EXPECT_EQ(right.instrument, "piano.wav");
    EXPECT_EQ(right.sound_mode, SoundMode::midi);
    EXPECT_GE(right.time_ms, before);
    EXPECT_LE(right.time_ms, QDateTime::currentMSecsSinceEpoch());

    // A wrong answer is written too; its replay and the acknowledgement after it add nothing.
    random.draws = {4, 0};
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::mouseClick(&window.upper_area(), Qt::LeftButton, {}, QPoint(700, 10));
    ASSERT_EQ(window_pixel(), qRgb(0, 0, 255)) << "acknowledged";
    // Lets any queued write run before the rows are read back.
    QCoreApplication::processEvents();
    rows = unnamed_attempts();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[1].attempt.task, 8);
    EXPECT_FALSE(rows[1].attempt.correct);
    EXPECT_EQ(rows[1].attempt.answer_ms, 0.0);
    // Both answers open their exercise, so both count as first attempts, and one of the two is
    // correct.
    const std::vector<SessionSummary> sessions = record().session_summaries(record().default_child().value());
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].first_attempts, 2);
    EXPECT_EQ(sessions[0].first_attempts_correct, 1);
}

TEST_F(MainWindowTest, TheAdultMenuRestsWhileAPatternPlays) {
    int modals = 0;
    QTimer guard; // closes whatever an item might open, so a failure cannot hang the test
    // Each 10 ms, closes any modal widget that is open and counts it, so a wrongly enabled item
    // shows up as a count instead of a blocked test.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    guard.start(10);
    std::vector<bool> menu_open_while_playing;
    // Records whether the adult menu is enabled at that moment, then triggers every item in it.
    const auto try_every_item = [&] {
        menu_open_while_playing.push_back(window.adult_menu().menu()->menuAction()->isEnabled());
        for (QAction* item : window.adult_menu().menu()->actions()) {
            item->trigger();
        }
    };

    random.draws = {0, 0}; // tasks 0 and 1, the upper played: three tones of 1000 ms
    // 1200 ms past the lead-in falls in the melody's second tone.
    pump.input().post_input(clock.time_ms() + ExerciseFlow::k_lead_in_ms + 1200, try_every_item);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.adult_menu().menu()->menuAction()->isEnabled()) << "the answer is awaited";
    pump.input().post_input(clock.time_ms() + 2000 + 500, try_every_item); // the replay's first tone
    QTest::keyClick(&window, Qt::Key_Down);                                // wrong: blink and replay

    // Both samples were taken during playback and both found the menu disabled; the zero modals,
    // the unchanged caption and the single answer show the items did nothing.
    EXPECT_EQ(menu_open_while_playing, (std::vector<bool>{false, false}));
    EXPECT_TRUE(window.adult_menu().menu()->menuAction()->isEnabled());
    EXPECT_EQ(modals, 0) << "no item opened anything";
    EXPECT_EQ(window.windowTitle(), "KLANGOR 1");
    EXPECT_EQ(window.score().answer_count, 1);
    EXPECT_TRUE(window.flow().flash_pending) << "the replay ran to its end";
}

TEST_F(MainWindowTest, TheChosenChildNamesTheCaptionAndTakesTheAnswersFromThenOn) {
    const std::int64_t mia = record().add_child(QStringLiteral("Mia")).value();
    random.draws = {0, 0};
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_FALSE(window.playback().answered);

    // Runs once the dialog's own event loop starts, picks the first row, which is Mia because she
    // sorts before Ohne Namen, and confirms.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QListWidget*>(QStringLiteral("Children"))->setCurrentRow(0); // Mia, Ohne Namen
        dialog->findChild<QPushButton*>(QStringLiteral("Ok"))->click();
    });
    adult_item(QStringLiteral("KIND WÄHLEN …"))->trigger();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KLANGOR 1 – Mia"));
    EXPECT_FALSE(window.playback().answered) << "choosing a child neither scores nor ends the exercise";
    EXPECT_EQ(window.score().answer_count, 0);
    EXPECT_EQ(random.calls, 2);

    QTest::keyClick(&window, Qt::Key_Up);
    QCoreApplication::processEvents();
    // The answer after the choice goes to Mia, and none to the unnamed child.
    EXPECT_EQ(attempts_of(mia).size(), 1U);
    EXPECT_TRUE(unnamed_attempts().empty());
}

TEST(MainWindowRecordTest, ARecordThatCannotBeOpenedGivesOneNoticeAndTheExerciseGoesOn) {
    // Its path is used as a folder below, so the record cannot be created there.
    QTemporaryFile blocker; // a file where the record's folder would have to be
    ASSERT_TRUE(blocker.open());
    // Laid out for the screen it is on, as the program does, so the notice's place on it means something.
    Trainer1Window t(QGuiApplication::primaryScreen()->geometry().height(), {},
                     blocker.fileName() + QStringLiteral("/verlauf.sqlite"));
    const auto notices = [&t] { return t.window.findChildren<QMessageBox*>(QStringLiteral("RecordNotice")); };

    // The program starts an exercise before its event loop has shown the notice: it waits for the pattern.
    t.random.draws = {4, 1};
    bool notice_during_melody = true;
    // Runs during the melody's first tone; processing events there must not yet bring up the
    // notice.
    t.pump.post_system_event(t.clock.time_ms() + ExerciseFlow::k_lead_in_ms + 500, [&] {
        QCoreApplication::processEvents(); // as the real pump does while it waits
        notice_during_melody = !notices().isEmpty();
    });
    QTest::keyClick(&t.window, Qt::Key_Return);
    EXPECT_FALSE(notice_during_melody);
    // It looks again every 200 ms on the program's clock: the first look after the melody shows it.
    t.pump.wait_without_input(t.clock.time_ms() + 200);
    ASSERT_FALSE(notices().isEmpty());
    QMessageBox* notice = notices().front();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    // Without activation the keys stay with the exercise, so the Down below is still taken as an
    // answer.
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating)) << "the keys stay with the exercise";
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Der Übungsverlauf kann nicht gespeichert werden")));
    // The notice must not cover the two answer areas or the new-exercise button.
    const QWidget* in_view[] = {&t.window.upper_area(), &t.window.lower_area(),
                                t.window.settings_panel().new_exercise_button()};
    for (const QWidget* area : in_view) {
        const QRect seen(area->mapToGlobal(QPoint(0, 0)), area->size());
        EXPECT_FALSE(notice->frameGeometry().intersects(seen))
            << area->objectName().toStdString() << " stays in view";
    }

    QTest::keyClick(&t.window, Qt::Key_Down);
    QCoreApplication::processEvents(); // the answer is scored in the key handler; only repaints are queued
    EXPECT_EQ(t.window.settings_panel().correct_field()->text(), "  1");
    EXPECT_EQ(t.window.settings_panel().percentage_field()->text(), "100 %");
    // The failed record is reported once; later answers add no notices.
    EXPECT_EQ(notices().size(), 1) << "one notice, not one per answer";
}

TEST_F(MainWindowTest, ADeviceWithoutTimeStampsGetsEachClickMessageWhenItIsDue) {
    midi_system.clear_log();
    const std::uint32_t due = clock.time_ms() + 30;
    // Without time stamps the output adds no delay, so the click is heard at the time it is due.
    EXPECT_EQ(window.play_click(due), due) << "its own delay is what the test measures";
    EXPECT_TRUE(midi_system.delivered().empty()) << "nothing before its time";
    // The pump sends each message itself at its due time: the note-on at due, and the note-off 80
    // ms later.
    pump.wait_without_input(due - 1);
    EXPECT_TRUE(midi_system.delivered().empty()) << "nothing before its time";
    pump.wait_without_input(due);
    EXPECT_EQ(midi_system.delivered().size(), 1U) << "the note-on when it is due";
    pump.wait_without_input(due + 79);
    EXPECT_EQ(midi_system.delivered().size(), 1U) << "the click lasts 80 ms";
    pump.wait_without_input(due + 80);
    ASSERT_EQ(midi_system.delivered().size(), 2U);
    EXPECT_EQ(midi_system.delivered()[0].second, 0x007F3C90U) << "note-on key 60 velocity 127";
    EXPECT_EQ(midi_system.delivered()[1].second, 0x00003C80U) << "its note-off";
}

// A synthesizer that places each message at its time stamp, as the embedded one does.
struct StampedMessage {
    std::uint32_t message;
    std::uint32_t time_ms;
    friend bool operator==(const StampedMessage&, const StampedMessage&) = default;
};

// Logs each message with its time stamp; a plain short_message is stamped with the current clock
// time, so both paths end up in the same log.
class MidiOutStamping final : public MidiOut {
public:
    MidiOutStamping(const Clock& clock, std::vector<StampedMessage>& sent) : clock_(clock), sent_(sent) {}
    void short_message(std::uint32_t message) override { short_message_at(message, clock_.time_ms()); }
    bool takes_time_stamps() const override { return true; }
    void short_message_at(std::uint32_t message, std::uint32_t time_ms) override {
        sent_.push_back({message, time_ms});
    }
    void reset() override {}
    bool cache_patches(int, const std::array<std::uint16_t, 128>&, int) override { return true; }

private:
    const Clock& clock_;
    std::vector<StampedMessage>& sent_;
};

// Offers one device, id 0, a synthesizer named Synth; other ids have no capabilities, and open
// ignores the id.
class MidiSystemStamping final : public MidiSystem {
public:
    MidiSystemStamping(const Clock& clock, std::vector<StampedMessage>& sent) : clock_(clock), sent_(sent) {}
    std::uint32_t device_count() override { return 1; }
    std::optional<MidiOutCaps> capabilities(std::uint32_t device_id) override {
        if (device_id != 0) {
            return std::nullopt;
        }
        return MidiOutCaps{"Synth", MidiTechnology::synthesizer};
    }
    std::unique_ptr<MidiOut> open(std::uint32_t /*device_id*/) override {
        return std::make_unique<MidiOutStamping>(clock_, sent_);
    }
    bool set_volume(std::uint32_t, std::uint32_t) override { return true; }

private:
    const Clock& clock_;
    std::vector<StampedMessage>& sent_;
};

// Logs each WAV voice call with its name and time; the level's value is not kept.
class WavToneLog final : public WavTones {
public:
    std::vector<std::pair<std::string, std::uint32_t>> actions;
    void tone_start_level(std::int32_t, std::uint32_t time_ms) override {
        actions.emplace_back("level", time_ms);
    }
    void tone_start_loud(std::uint32_t time_ms) override { actions.emplace_back("loud", time_ms); }
    void tone_start_soft(std::uint32_t time_ms) override { actions.emplace_back("soft", time_ms); }
    void tone_rest(std::uint32_t time_ms) override { actions.emplace_back("rest", time_ms); }
    void tone_stop(std::uint32_t time_ms) override { actions.emplace_back("stop", time_ms); }
};

// A window whose output takes time stamps and is heard 42.4 ms after them; key times are the events' stamps.
struct StampedOutputWindow {
    explicit StampedOutputWindow(const QString& record_path)
        : window(600,
                 {.clock = clock,
                  .pump = pump,
                  .random = random,
                  .midi_system = midi_system,
                  .audio_notice = {},
                  .wav_tones = wav,
                  .output_latency_ms = [] { return 42.4; },
                  .record_path = record_path,
                  .audio_output = "Kopfhörer",
                  .key_time =
                      [](const QKeyEvent& event) { return static_cast<std::uint32_t>(event.timestamp()); }}) {
    }

    ClockVirtual clock{50'000};
    SystemEventPump pump{clock};
    klangor::testing::RandomScripted random;
    std::vector<StampedMessage> sent;
    MidiSystemStamping midi_system{clock, sent};
    WavToneLog wav;
    MainWindow window;

    // Reads the Edit3 line, where the SOUND panel shows the latency compensation.
    QString status_line() const { return window.findChild<QLineEdit*>(QStringLiteral("Edit3"))->text(); }
};

TEST(MainWindowLatencyTest, ClicksAreStampedWithTheirTimeAndHeardAfterTheOutputsLatency) {
    QTemporaryDir dir;
    StampedOutputWindow t(dir.filePath(QStringLiteral("verlauf.sqlite")));
    t.sent.clear();
    // Heard time is due plus the 42.4 ms latency, reported as 51042; both messages go out at once,
    // stamped at due and due + 80.
    EXPECT_EQ(t.window.play_click(51'000), 51'042U);
    EXPECT_EQ(t.sent, (std::vector<StampedMessage>{{0x007F3C90, 51'000}, {0x00003C80, 51'080}}));

    // In WAV mode the child hears the WAV voice, so the click is the current recording.
    t.sent.clear();
    t.window.parameters().midi_mode = false;
    // Same timing through the WAV voice: loud at due and stop 80 ms later, and nothing goes to
    // MIDI.
    EXPECT_EQ(t.window.play_click(52'000), 52'042U);
    EXPECT_EQ(t.wav.actions,
              (std::vector<std::pair<std::string, std::uint32_t>>{{"loud", 52'000}, {"stop", 52'080}}));
    EXPECT_TRUE(t.sent.empty());
}

TEST(MainWindowLatencyTest, AMeasuredDelayIsKeptForTheOutputAndShownOnTheSoundPanel) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    {
        StampedOutputWindow t(path);
        EXPECT_EQ(t.window.output_device(), QStringLiteral("Synth / Kopfhörer"));
        t.sent.clear();
        // Runs inside the dialog's modal loop: each tap is stamped 190 ms after its heard onset,
        // so the measured delay comes out at 190 ms.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<LatencyTestDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->start_run();
            for (const std::uint32_t heard : dialog->heard_onsets()) {
                QKeyEvent tap(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                tap.setTimestamp(heard + 190);
                QApplication::sendEvent(dialog, &tap);
            }
            dialog->finish_run();
            dialog->accept();
        });
        Trainer1Window::item_with_text(t.window.adult_menu(), QStringLiteral("LATENZTEST …"))->trigger();
        EXPECT_EQ(t.sent.size(), 2U * 16U) << "16 clicks, each on and off";
        // The latency is stored under the output's name, the device name and the audio output
        // joined by " / ".
        EXPECT_EQ(t.window.recorder().record().output_latency_ms(QStringLiteral("Synth / Kopfhörer")), 190);
        EXPECT_EQ(t.status_line(), QStringLiteral("Latenzausgleich: +190 ms"));
    }
    // The next run finds it in the record and shows it when the SOUND panel opens.
    StampedOutputWindow next(path);
    // A fresh window shows nothing until the SOUND panel opens and reads the stored value from the
    // record.
    EXPECT_EQ(next.status_line(), QString());
    next.window.findChild<QAction*>(QStringLiteral("MIDINI1"))->trigger();
    EXPECT_EQ(next.status_line(), QStringLiteral("Latenzausgleich: +190 ms"));
}

// Scaling: design figures and worked values, never the layout table itself.
struct ScaledControl {
    const char* name;
    int screen_height;
    QRect expected;
};

// Scale factors are 768/600 = 1.28 and 1050/600 = 1.75; each edge is scaled and rounded, and the
// size is the difference of the rounded edges.
TEST(MainWindowScalingTest, DesignLayoutAt600AndWorkedFiguresAt768And1050) {
    const ScaledControl cases[] = {
        {"GroupBox4", 600, QRect(21, 17, 761, 131)},
        {"Panel8", 600, QRect(297, 121, 201, 286)},
        {"Button3", 600, QRect(460, 185, 89, 66)},
        {"ScrollBar2", 600, QRect(20, 70, 161, 31)},
        // 782 x 1.28 = 1000.96 -> 1001, 21 x 1.28 = 26.88 -> 27: 974 wide.
        {"GroupBox4", 768, QRect(27, 22, 974, 167)},
        // x 1.75: 20 -> 35, 313 -> 547.75 -> 548, 781 -> 1366.75 -> 1367, 544 -> 952.
        {"Panel1", 1050, QRect(35, 548, 1332, 404)},
        // 21 x 1.75 = 36.75 -> 37, 782 x 1.75 = 1368.5 -> 1369 (half away from zero).
        {"GroupBox4", 1050, QRect(37, 30, 1332, 229)},
    };
    for (const ScaledControl& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.screen_height));
        Trainer1Window t(c.screen_height);
        const QWidget* control = t.control(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), c.expected);
    }
    // The window's font is scaled from 13 px: 13 x 1.28 = 16.64 -> 17.
    const std::pair<int, int> fonts[] = {{600, 13}, {768, 17}, {1050, 23}}; // 13 x 1.75 = 22.75 -> 23
    for (const auto& [height, pixels] : fonts) {
        Trainer1Window t(height);
        EXPECT_EQ(t.window.font().pixelSize(), pixels) << height;
        EXPECT_TRUE(t.window.font().bold());
        EXPECT_EQ(t.control("label1")->font().pixelSize(), scale_edge(24, height)) << height;
    }
}

// The layout needs the settings panel's lower edge: 544 x 1.28 = 696.3 -> 696 at 768, as a window
// at 768 shows it.
TEST(MainWindowScalingTest, TheLayoutReachesTheSettingsPanelsLowerEdge) {
    // The extent of all layout rectangles; 544 x 1.28 = 696.32 -> 696.
    const Extent extent = layout_extent(k_window_layout);
    EXPECT_EQ(scale_edge(extent.height, 768), 696);
    EXPECT_EQ(scale_edge(extent.width, 768), 1001); // 782 x 1.28 = 1000.96
    Trainer1Window t(768);
    EXPECT_EQ(t.control("Panel1")->geometry().bottom() + 1, 696);
}

// Every named control at every depth follows the rule from its place at 600, its font too.
TEST(MainWindowScalingTest, EveryControlAtEveryDepthIsScaledByTheRule) {
    Trainer1Window design(600);
    Trainer1Window scaled(768);
    // Every descendant of the design window's client area, at any depth, matched by object name in
    // the 768 window.
    const QList<QWidget*> controls = design.window.client_area().findChildren<QWidget*>();
    int compared = 0;
    for (const QWidget* at_design : controls) {
        const QString name = at_design->objectName();
        if (name.isEmpty() || name.startsWith("qt_")) {
            continue; // parts that Qt lays out inside its own controls
        }
        SCOPED_TRACE(name.toStdString());
        const QWidget* at_768 = scaled.window.client_area().findChild<QWidget*>(name);
        ASSERT_NE(at_768, nullptr);
        // Fonts follow the same rule as edges.
        EXPECT_EQ(at_768->font().pixelSize(), scale_edge(at_design->font().pixelSize(), 768));
        ++compared;
        if (qobject_cast<const QLabel*>(at_design) != nullptr &&
            at_design->parentWidget()->objectName() == "Panel8") {
            continue; // the about panel's labels take the width of their text (next test)
        }
        const QRect d = at_design->geometry();
        // The expected rectangle is the design geometry passed through scale_rect at 768.
        const Rect expected = scale_rect(Rect{d.x(), d.y(), d.width(), d.height()}, 768);
        EXPECT_EQ(at_768->geometry(), QRect(expected.left, expected.top, expected.width, expected.height));
    }
    // A lower bound on compared controls, so an empty or shrunken search fails.
    EXPECT_GE(compared, 40) << "the settings, help, SOUND and about panels' controls were all seen";
}

TEST(MainWindowScalingTest, TheAboutPanelShowsEveryLabelWhole) {
    for (const int height : {600, 768, 1050}) {
        Trainer1Window t(height);
        const QWidget* about = t.control("Panel8");
        for (const QLabel* label : about->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->objectName().toStdString() + " at " + std::to_string(height));
            // A label as wide as its size hint shows its text whole, and the panel must contain
            // it.
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_TRUE(about->rect().contains(label->geometry()));
        }
        // Design centre of label1: 34 + 130 / 2 = 99, scaled; the text stays centred there.
        EXPECT_NEAR(t.control("label1")->geometry().center().x(), 99 * height / 600.0, 1.5);
    }
}

TEST_F(MainWindowTest, AFailedSwitchWritesOneLineAndEndsAllTheSame) {
    // The recording launcher reports this failure when the switch is tried.
    launcher.failure = "klangor2 wurde nicht gefunden";
    ::testing::internal::CaptureStderr();
    action("SIIRRYPELIIN21")->trigger();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "klangor1: Programmwechsel nicht möglich: klangor2 wurde nicht gefunden\n");
    // The program quits once and the window hides even though the switch failed.
    EXPECT_EQ(quit_calls, 1);
    EXPECT_TRUE(window.isHidden());
}

} // namespace
} // namespace klangor::trainer1

namespace klangor::trainer1 {
namespace {

// With pitch tasks alone (pairs 8..21) the first of the fourteen allowed pairs is pair 8: tasks 16 and 17.
TEST(Trainer1PlanTest, ThePlanChoosesAmongTheAllowedPairs) {
    QTemporaryDir dir;
    TrainingPlan plan;
    // Only the second draw kind is allowed; the draw of 0 takes the first allowed pair.
    plan.draw.kinds = {false, true, false};
    Trainer1Window rig(600, {}, klangor::testing::record_with_plan(dir, plan));
    rig.random.draws = {0, 0};
    QTest::keyClick(&rig.window, Qt::Key_Return);
    EXPECT_EQ(rig.window.flow().task_pair, 8);
    EXPECT_EQ(rig.window.flow().upper_task, 16);
    EXPECT_EQ(rig.window.flow().lower_task, 17);
}

// With the adaptive tempo on, right answers move the bar toward the hare, the next pattern is written at
// the new tempo, a wrong answer moves it back, and a move by hand is where it starts again.
TEST(Trainer1PlanTest, TheTempoFollowsTheAnswersWhenThePlanSaysSo) {
    QTemporaryDir dir;
    TrainingPlan plan;
    tempo_setting(plan, Program::klangor1).adaptive = true;
    Trainer1Window rig(600, {}, klangor::testing::record_with_plan(dir, plan));
    QScrollBar* bar = rig.window.settings_panel().tempo_bar();
    // Bar 1000 means 1000 ms, since tempo is 2000 minus the bar value.
    ASSERT_EQ(bar->value(), 1000);
    int last = bar->value();
    for (int exercise = 0; exercise < 10; ++exercise) {
        rig.random.draws = {0, 0}; // tasks 0 and 1, the upper one played
        QTest::keyClick(&rig.window, Qt::Key_Return);
        // Each pattern is written at the tempo the bar held before the Enter, e.g. bar 1000 ->
        // 1000 ms per beat.
        EXPECT_DOUBLE_EQ(rig.window.screen().note_slots[1].duration, 2000.0 - last)
            << "written at the bar's tempo";
        QTest::keyClick(&rig.window, Qt::Key_Up); // right
        // A right answer never moves the bar toward slower tempi; tempo and half tempo follow the
        // bar's value.
        EXPECT_GE(bar->value(), last);
        last = bar->value();
        EXPECT_DOUBLE_EQ(rig.window.parameters().tempo, 2000.0 - last);
        EXPECT_DOUBLE_EQ(rig.window.parameters().half_tempo, (2000.0 - last) / 2);
    }
    EXPECT_GT(bar->value(), 1300) << "ten right answers: faster than 700 ms";

    rig.random.draws = {0, 0};
    QTest::keyClick(&rig.window, Qt::Key_Return);
    QTest::keyClick(&rig.window, Qt::Key_Down); // wrong
    EXPECT_LT(bar->value(), last);

    // 2000 − 400 = 1600 ms; the next right answer must start from here.
    bar->setValue(400); // the adult: 1600 ms
    QTest::mouseClick(&rig.window.upper_area(), Qt::LeftButton, {},
                      QPoint(700, 10)); // acknowledges the replay
    rig.random.draws = {0, 0};
    QTest::keyClick(&rig.window, Qt::Key_Return);
    QTest::keyClick(&rig.window, Qt::Key_Up);
    EXPECT_GT(bar->value(), 400);
    EXPECT_LT(bar->value(), 1000) << "from the adult's tempo, not from the fast one before";
}

// Switched off (the default), the bar stays where the adult put it.
TEST(Trainer1PlanTest, WithoutTheAdaptiveTempoTheBarStays) {
    Trainer1Window rig(600);
    for (int exercise = 0; exercise < 3; ++exercise) {
        rig.random.draws = {0, 0};
        QTest::keyClick(&rig.window, Qt::Key_Return);
        QTest::keyClick(&rig.window, Qt::Key_Up);
    }
    // Three right answers leave the bar at its default of 1000, which is 1000 ms.
    EXPECT_EQ(rig.window.settings_panel().tempo_bar()->value(), 1000);
    EXPECT_DOUBLE_EQ(rig.window.parameters().tempo, 1000);
}

} // namespace
} // namespace klangor::trainer1
