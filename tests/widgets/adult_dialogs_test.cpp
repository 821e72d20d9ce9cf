/*
 * Tests the adult-facing dialogs and the ERWACHSENE menu against a virtual clock, a virtual event
 * pump and a temporary SQLite training record. The latency dialog plays its clicks through
 * ClickRig's player, which logs each due time and returns the heard time. Key presses carry their
 * own timestamps, which ClickRig::stamp reads back as the tap time. Modal dialogs are answered by
 * zero-delay single-shot timers, which only fire once the dialog's own event loop is running.
 * MenuRig wires every service of the menu to these fakes, so menu actions can be called directly
 * and their effects read from the record.
 */
#include "widgets/adult_menu.h"
#include "widgets/child_chooser_dialog.h"
#include "widgets/delete_child_dialog.h"
#include "widgets/latency_test_dialog.h"

#include "platform/clock_virtual.h"
#include "platform/event_pump_virtual.h"
#include "record/session_recorder.h"
#include "record/training_record.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;

// A space-bar press stamped with `stamp` ms, sent to the widget.
void press_space(QWidget& widget, std::uint32_t stamp, bool auto_repeat = false) {
    // The text " " goes with the space key so that handlers reading either the key or its text see
    // a space.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), auto_repeat);
    // The timestamp is the only time the dialog gets for the tap; the virtual clock is not read
    // from it.
    event.setTimestamp(stamp);
    QApplication::sendEvent(&widget, &event);
}

// The click player of a test: a fixed output latency on the virtual clock, counting its calls.
struct ClickRig {
    // The clock starts at 10 000 ms, so the first click falls due at 11 000, one second later.
    ClockVirtual clock{10'000};
    EventPumpVirtual pump{clock};
    std::vector<std::uint32_t> due;
    std::uint32_t output_latency_ms = 25;
    // Each click is heard output_latency_ms after it is due: a click due at 11 000 is heard at 11
    // 025.
    LatencyTestDialog::ClickPlayer player() {
        return [this](std::uint32_t due_ms) {
            due.push_back(due_ms);
            return due_ms + output_latency_ms;
        };
    }
    // Passed to the dialog as its key-time source, so taps are timed by their stamps rather than
    // by when they are handled.
    static std::uint32_t stamp(const QKeyEvent& event) {
        return static_cast<std::uint32_t>(event.timestamp());
    }
};

TEST(LatencyTestDialogTest, TapsBehindTheHeardClicksGiveTheirDelay) {
    ClickRig rig;
    // The arguments after the player are the stored compensation (0 here) and the parent;
    // ClickRig::stamp is the key-time source.
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 0, nullptr, &ClickRig::stamp);
    std::vector<std::int32_t> changes;
    QObject::connect(&dialog, &LatencyTestDialog::compensation_changed,
                     [&](std::int32_t ms) { changes.push_back(ms); });
    dialog.show();
    dialog.start_run();
    // 16 clicks 600 ms apart: the first due at 11 000, the last at 11 000 + 15 × 600 = 20 000.
    ASSERT_EQ(rig.due.size(), 16u);
    EXPECT_EQ(rig.due.front(), 11'000u);
    EXPECT_EQ(rig.due.back(), 11'000u + 15 * 600);
    // Taps follow each heard onset (due + 25), so the measured 190 ms leaves out the output
    // latency.
    for (const std::uint32_t heard : dialog.heard_onsets()) {
        rig.clock.set(heard + 190);
        press_space(dialog, heard + 190);
        // A held key's repeats are no taps.
        press_space(dialog, heard + 250, true);
    }
    dialog.finish_run();
    EXPECT_FALSE(dialog.running());
    EXPECT_EQ(dialog.compensation_ms(), 190);
    // The signal fires once, with the new value only.
    EXPECT_THAT(changes, ElementsAre(190));
    EXPECT_EQ(dialog.status_text(), QStringLiteral("Latenzausgleich: +190 ms"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Compensation"))->text(),
              QStringLiteral("Latenzausgleich: +190 ms"));
}

TEST(LatencyTestDialogTest, ALateTapAfterTheRunStartsNoNewOne) {
    ClickRig rig;
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 0, nullptr, &ClickRig::stamp);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The first keyClick goes to the focused START button, which starts a run.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // space on START starts the first run
    ASSERT_TRUE(dialog.running());
    dialog.finish_run();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // After the run the same key reaches whatever control now holds the focus; no new run may
    // start, so no further clicks are played.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(dialog.running());
    EXPECT_EQ(rig.due.size(), 16u);
}

TEST(LatencyTestDialogTest, UnevenTapsAskAgainAndKeepTheOldValue) {
    ClickRig rig;
    // The stored compensation of 120 ms must survive a run whose taps are rejected.
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 120, nullptr, &ClickRig::stamp);
    int changes = 0;
    QObject::connect(&dialog, &LatencyTestDialog::compensation_changed, [&] { ++changes; });
    dialog.show();
    dialog.start_run();
    int i = 0;
    for (const std::uint32_t heard : dialog.heard_onsets()) {
        // Taps alternate 100 and 250 ms behind the heard clicks, a spread wide enough for the run
        // to be rejected as uneven.
        press_space(dialog, heard + (i++ % 2 == 0 ? 100 : 250));
    }
    dialog.finish_run();
    EXPECT_EQ(dialog.status_text(), QStringLiteral("ungleichmäßig – bitte wiederholen"));
    EXPECT_EQ(dialog.compensation_ms(), 120);
    // A rejected run emits no compensation change.
    EXPECT_EQ(changes, 0);
}

TEST(LatencyTestDialogTest, ZuruecksetzenSetsZero) {
    ClickRig rig;
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 190, nullptr, &ClickRig::stamp);
    std::vector<std::int32_t> changes;
    QObject::connect(&dialog, &LatencyTestDialog::compensation_changed,
                     [&](std::int32_t ms) { changes.push_back(ms); });
    dialog.show();
    // Reset works outside a run and emits the new value 0 once.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Reset")), Qt::LeftButton);
    EXPECT_EQ(dialog.compensation_ms(), 0);
    EXPECT_THAT(changes, ElementsAre(0));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("Compensation"))->text(),
              QStringLiteral("Latenzausgleich: 0 ms"));
}

TEST(LatencyTestDialogTest, TheRunEndsByItselfAfterTheLastClick) {
    ClickRig rig;
    // Clicks heard long ago leave nothing to wait for, so the dialog's own timer ends the run at once.
    LatencyTestDialog dialog(
        rig.clock, rig.pump, [](std::uint32_t due) { return due - 20'000; }, 0, nullptr, &ClickRig::stamp);
    dialog.show();
    // Starting by the button instead of start_run; the Reset button stays disabled for as long as
    // the run lasts.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Start")), Qt::LeftButton);
    EXPECT_TRUE(dialog.running());
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("Reset"))->isEnabled());
    // Every click is heard 20 000 ms before it is due, so the end of the run is already due and
    // runs on the first pass of the pump.
    rig.pump.process_pending();
    EXPECT_FALSE(dialog.running());
    // With no taps at all, the run ends asking for another try.
    EXPECT_EQ(dialog.status_text(), QStringLiteral("zu wenige Tastendrücke – bitte wiederholen"));
}

TEST(LatencyTestDialogTest, TheRunEndsAWholeIntervalAfterTheLastClickIsHeard) {
    ClickRig rig;
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 0, nullptr, &ClickRig::stamp);
    dialog.show();
    dialog.start_run();
    // The last click is due at 11000 + 15 * 600 and heard 25 ms later, at 20025: the run ends at 20625.
    for (const std::uint32_t heard : dialog.heard_onsets()) {
        press_space(dialog, heard + 190);
    }
    // 20 624 is one millisecond before the end: a tap on the last heard click may still arrive.
    rig.pump.wait_without_input(20'624);
    EXPECT_TRUE(dialog.running()) << "a tap on the last click may still come";
    rig.pump.wait_without_input(20'625);
    EXPECT_FALSE(dialog.running());
    EXPECT_EQ(dialog.compensation_ms(), 190);
}

TEST(LatencyTestDialogTest, ClosingMidRunDropsItsEnd) {
    ClickRig rig;
    LatencyTestDialog dialog(rig.clock, rig.pump, rig.player(), 120, nullptr, &ClickRig::stamp);
    dialog.show();
    dialog.start_run();
    dialog.reject();
    // Closing mid-run removes the dialog's scheduled end call from the pump, so it cannot end a
    // run started later.
    EXPECT_EQ(rig.pump.pending_calls(), 0U) << "nothing left to end a later run early";
    // An unfinished run leaves the stored compensation as it was.
    EXPECT_EQ(dialog.compensation_ms(), 120);
}

// Clicks the button with that text in the next modal window that opens.
void answer_next_modal(const QString& button_text) {
    // Zero delay: the timer fires once the caller has entered the modal dialog's event loop.
    QTimer::singleShot(0, [button_text] {
        QWidget* modal = QApplication::activeModalWidget();
        // A failed ASSERT inside the lambda only leaves the lambda, not the test.
        ASSERT_NE(modal, nullptr);
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == button_text) {
                button->click();
                return;
            }
        }
        // Reached only if no button has exactly that text, so a renamed button fails the test.
        ADD_FAILURE() << "no button " << button_text.toStdString();
    });
}

TEST(DeleteChildTest, TheConfirmationDeletesOnlyOnLoeschen) {
    answer_next_modal(QStringLiteral("ABBRECHEN"));
    // The name "Mia" only fills the question; no record is touched by confirm_delete_child itself.
    EXPECT_FALSE(confirm_delete_child(nullptr, QStringLiteral("Mia")));
    answer_next_modal(QStringLiteral("LÖSCHEN"));
    EXPECT_TRUE(confirm_delete_child(nullptr, QStringLiteral("Mia")));
    // Enter alone picks the default, which is not to delete.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    // Return is sent to the modal itself; with nothing clicked, the default button decides.
    EXPECT_FALSE(confirm_delete_child(nullptr, QStringLiteral("Mia")));
}

TEST(DeleteChildTest, TheDialogDeletesTheSelectedChildAfterConfirmation) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto anna = record.add_child(QStringLiteral("Anna")).value();
    record.add_child(QStringLiteral("Ben"));
    bool answer = false;
    QStringList asked;
    // The injected confirmation records each name it is asked about and returns whatever `answer`
    // holds at that moment.
    DeleteChildDialog dialog(record, nullptr, [&](QWidget*, const QString& name) {
        asked.append(name);
        return answer;
    });
    std::vector<std::int64_t> deleted;
    QObject::connect(&dialog, &DeleteChildDialog::child_deleted,
                     [&](std::int64_t id) { deleted.push_back(id); });
    dialog.show();
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("Children"));
    auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("Delete"));
    // With no row selected, Delete is disabled.
    EXPECT_FALSE(remove->isEnabled());
    list->setCurrentRow(0);
    QTest::mouseClick(remove, Qt::LeftButton);
    // A refused confirmation leaves Anna in the record.
    EXPECT_TRUE(record.child(anna).has_value());
    answer = true;
    QTest::mouseClick(remove, Qt::LeftButton);
    // Each click asks again; the second one, answered yes, deletes.
    EXPECT_THAT(asked, ElementsAre(QStringLiteral("Anna"), QStringLiteral("Anna")));
    EXPECT_FALSE(record.child(anna).has_value());
    // child_deleted carries the deleted child's id, once.
    EXPECT_THAT(deleted, ElementsAre(anna));
    // The list is refreshed after the deletion and keeps only Ben.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ben"));
}

TEST(ChildChooserTest, AddsATypedNameAndChoosesIt) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto ohne = record.default_child();
    // The dialog opens with "Ohne Namen" as the current child.
    ChildChooserDialog dialog(record, ohne);
    dialog.show();
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("Add"));
    // Add is disabled while the name field is empty.
    EXPECT_FALSE(add->isEnabled());
    // QTest types ASCII only; the umlaut comes in as pasted text.
    dialog.findChild<QLineEdit*>(QStringLiteral("NewName"))->setText(QStringLiteral("Lüdia"));
    QTest::mouseClick(add, Qt::LeftButton);
    // The test expects adding the same name again to yield the id the dialog chose.
    const auto lydia = record.add_child(QStringLiteral("Lüdia"));
    EXPECT_EQ(dialog.findChild<QListWidget*>(QStringLiteral("Children"))->currentItem()->text(),
              QStringLiteral("Lüdia"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Ok")), Qt::LeftButton);
    // Ok accepts the dialog with the new child still selected.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen_child(), lydia);
}

TEST(AdultMenuTest, CaptionShowsTheChosenChildAfterTheProgramName) {
    EXPECT_EQ(caption_with_child(QStringLiteral("KLANGOR 1"), QStringLiteral("Mia")),
              QStringLiteral("KLANGOR 1 – Mia"));
    // The default child adds nothing to the program name.
    EXPECT_EQ(caption_with_child(QStringLiteral("KLANGOR 2"), QStringLiteral("Ohne Namen")),
              QStringLiteral("KLANGOR 2"));
}

// A menu on a real main window, with every service pointed at test fakes or fields the tests can
// set.
struct MenuRig {
    QTemporaryDir dir;
    TrainingRecord record{dir.filePath(QStringLiteral("verlauf.sqlite"))};
    // The recorder writes klangor2 attempts, so exported rows carry KLANGOR 2.
    SessionRecorder recorder{record, Program::klangor2};
    ClickRig clicks;
    QMainWindow window;
    bool playing = false;
    std::vector<std::int32_t> compensations;
    QString export_path;
    AdultMenu* menu = nullptr;

    MenuRig() {
        AdultMenuServices services;
        services.recorder = &recorder;
        services.clock = &clicks.clock;
        services.pump = &clicks.pump;
        // Tests set `playing` to stand in for a pattern being played.
        services.pattern_playing = [this] { return playing; };
        services.play_click = clicks.player();
        services.key_time = &ClickRig::stamp;
        // Every latency value is stored and read under this device name.
        services.output_device = [] { return QStringLiteral("Testkarte"); };
        services.compensation_changed = [this](std::int32_t ms) { compensations.push_back(ms); };
        // Tests set export_path before exporting; the menu adds the .csv suffix itself.
        services.choose_export_file = [this](const QString&) { return export_path; };
        menu = AdultMenu::add_to(*window.menuBar(), window, std::move(services));
        window.show();
    }
};

TEST(AdultMenuTest, TheMenuHasItsSevenItemsAndRestsWhileAPatternPlays) {
    MenuRig rig;
    EXPECT_EQ(rig.window.menuBar()->actions().last()->text(), QStringLiteral("ERWACHSENE"));
    QStringList texts;
    for (QAction* action : rig.menu->menu()->actions()) {
        texts.append(action->text());
    }
    EXPECT_THAT(texts, ElementsAre(QStringLiteral("KIND WÄHLEN …"), QStringLiteral("ÜBUNGSPLAN …"),
                                   QStringLiteral("VERLAUF …"), QStringLiteral("BERICHT ALS PDF …"),
                                   QStringLiteral("LATENZTEST …"), QStringLiteral("DATEN EXPORTIEREN …"),
                                   QStringLiteral("DATEN LÖSCHEN …")));
    rig.playing = true;
    // Emitting aboutToShow by hand runs the menu's enable check without opening the menu.
    emit rig.menu->menu()->aboutToShow();
    for (QAction* action : rig.menu->menu()->actions()) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    // A call that slips through anyway opens nothing.
    int modals = 0;
    // Every 10 ms the guard counts and closes any modal that has opened, so a slip fails the count
    // instead of blocking the test.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modals;
            modal->close();
        }
    });
    guard.start(10);
    rig.menu->choose_child();
    rig.menu->latency_test();
    rig.menu->show_progress();
    rig.menu->delete_data();
    rig.menu->edit_plan();
    rig.menu->write_report();
    EXPECT_EQ(modals, 0);
    // The latency test played no click either.
    EXPECT_TRUE(rig.clicks.due.empty());
}

TEST(AdultMenuTest, ALatencyTestStoresTheResultForTheOutputInUse) {
    MenuRig rig;
    // Preloads a stored value that the dialog must show as its starting compensation.
    rig.record.set_output_latency_ms(QStringLiteral("Testkarte"), 40);
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<LatencyTestDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->compensation_ms(), 40);
        dialog->start_run();
        for (const std::uint32_t heard : dialog->heard_onsets()) {
            press_space(*dialog, heard + 190);
        }
        dialog->finish_run();
        // Accepting hands the new value to the menu, which stores it for the current device.
        dialog->accept();
    });
    rig.menu->latency_test();
    EXPECT_THAT(rig.compensations, ElementsAre(190));
    EXPECT_EQ(rig.record.output_latency_ms(QStringLiteral("Testkarte")), 190);
    EXPECT_EQ(stored_compensation_ms(rig.record, QStringLiteral("Testkarte")), 190);
    // A device with nothing stored yields 0.
    EXPECT_EQ(stored_compensation_ms(rig.record, QStringLiteral("Andere")), 0);
}

TEST(AdultMenuTest, ExportWritesTheChosenChildsAttempts) {
    MenuRig rig;
    Attempt a;
    a.task = 7;
    a.instrument = "piano.wav";
    // The attempt goes to the default child, "Ohne Namen".
    rig.recorder.record_attempt(a);
    rig.export_path = rig.dir.filePath(QStringLiteral("export"));
    rig.menu->export_data();
    QFile file(rig.export_path + QStringLiteral(".csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Ohne Namen;KLANGOR 2;")) << lines[1].toStdString();
}

TEST(AdultMenuTest, ChoosingAChildRenamesTheCaption) {
    MenuRig rig;
    const auto mia = rig.record.add_child(QStringLiteral("Mia")).value();
    QString caption;
    // A second menu with only the recorder and child_changed set: choosing a child needs no other
    // service.
    AdultMenuServices services;
    services.recorder = &rig.recorder;
    services.child_changed = [&](const QString& name) { caption = caption_with_child("KLANGOR 2", name); };
    QMainWindow window;
    AdultMenu* menu = AdultMenu::add_to(*window.menuBar(), window, std::move(services));
    QTimer::singleShot(0, [] {
        auto* list = QApplication::activeModalWidget()->findChild<QListWidget*>(QStringLiteral("Children"));
        ASSERT_NE(list, nullptr);
        list->setCurrentRow(0); // "Mia" sorts before "Ohne Namen"
        QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("Ok"))->click();
    });
    menu->choose_child();
    // The recorder switches to Mia, and child_changed receives her name for the caption.
    EXPECT_EQ(rig.recorder.child_id(), mia);
    EXPECT_EQ(caption, QStringLiteral("KLANGOR 2 – Mia"));
}

} // namespace
} // namespace klangor
