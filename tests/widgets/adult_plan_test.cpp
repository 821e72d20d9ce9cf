/*
 * Exercises the adult-side widgets: the plan dialog, the menu that saves a child's plan and writes
 * reports, the progress window's per-task statistics, the HTML and PDF report, and the session end
 * screen. PlanRig puts a record in a temporary folder, a recorder on it, and a menu on a main
 * window, and its service lambdas count plan changes and answer the report file choice. The next
 * modal dialog or message box is driven by on_next_dialog and on_next_message_box, which must be
 * set up before the blocking call so that their timers run inside that dialog's event loop.
 * write_mia seeds a fixed attempt history, and the statistics and report tests check exact counts
 * and percentages against it.
 */
#include "record/session_recorder.h"
#include "record/training_record.h"
#include "widgets/adult_menu.h"
#include "widgets/period_choice.h"
#include "widgets/plan_dialog.h"
#include "widgets/progress_report.h"
#include "widgets/progress_window.h"
#include "widgets/session_end_screen.h"
#include "widgets/task_statistics_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace klangor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// 24LL makes the product 64-bit; the result, 86,400,000, is then multiplied by up to 40 in
// write_mia and the report test.
constexpr std::int64_t k_day_ms = 24LL * 3600 * 1000;
// The progress window measures its periods back from now.
const std::int64_t k_now_ms = QDateTime::currentMSecsSinceEpoch();

// An ERWACHSENE menu on a record in a temporary folder, with the file choices answered by the test.
struct PlanRig {
    // Member order matters: the folder exists before record opens its file, and record exists
    // before recorder takes it. Destruction runs in reverse, so the recorder goes first and the
    // folder is removed last.
    QTemporaryDir dir;
    TrainingRecord record{dir.filePath(QStringLiteral("verlauf.sqlite"))};
    SessionRecorder recorder{record, Program::klangor1};
    QMainWindow window;
    // Incremented by each plan_changed callback; tests use it to see whether saving told the
    // program.
    int plan_changes = 0;
    // What the file choice returns; tests set it before calling write_report.
    QString report_path;
    // The name the menu suggested to the file choice, kept so the suggested file name can be
    // checked.
    QString suggested_report;
    AdultMenu* menu = nullptr;

    PlanRig() {
        AdultMenuServices services;
        services.recorder = &recorder;
        // Always false here.
        services.pattern_playing = [] { return false; };
        services.plan_changed = [this] { ++plan_changes; };
        // Instead of asking anyone, this keeps the suggestion and returns report_path.
        services.choose_report_file = [this](const QString& suggested) {
            suggested_report = suggested;
            return report_path;
        };
        // The services are moved into the menu, and their lambdas capture this, so they read and
        // write this rig's members.
        menu = AdultMenu::add_to(*window.menuBar(), window, std::move(services));
    }
};

// Does `act` with the dialog of type T that the next call opens modally.
template <typename T, typename Act> void on_next_dialog(Act act) {
    // A zero timer fires only when the event loop next runs, which happens inside the modal exec()
    // of the following call. The callback therefore has to be queued before that call. ASSERT_NE
    // leaves only the lambda, so a missing dialog or one of another type fails the test without
    // acting.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

// Reads and closes the next message box, as soon as the event loop shows one.
void on_next_message_box(QString& text) {
    // A single shot could fire before the box opens, for example while the dialog is still
    // closing, so the timer polls every turn until a box shows. It has no parent and deletes
    // itself after handling one box. text is captured by reference, so the caller's string must
    // outlive the poll.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
            poll->deleteLater();
        }
    });
    poll->start(0);
}

// Off with 8 of 10 by default; each program's choice comes back on its own, the target only while on.
TEST(PlanDialogTest, TheAdaptiveTempoIsChosenPerProgram) {
    TrainingPlan plan;
    // tempo_setting gives an assignable reference here: program 2 is switched on with target 0.9,
    // which the dialog shows as 9 of 10.
    tempo_setting(plan, Program::klangor2) = {true, 0.9};
    PlanDialog dialog(QStringLiteral("Mia"), plan);
    EXPECT_FALSE(dialog.adaptive_tempo_box(Program::klangor1)->isChecked());
    EXPECT_FALSE(dialog.tempo_target_box(Program::klangor1)->isEnabled());
    EXPECT_EQ(dialog.tempo_target_box(Program::klangor1)->currentText(),
              QStringLiteral("etwa 8 von 10 richtig"));
    EXPECT_TRUE(dialog.adaptive_tempo_box(Program::klangor2)->isChecked());
    EXPECT_EQ(dialog.tempo_target_box(Program::klangor2)->currentText(),
              QStringLiteral("etwa 9 von 10 richtig"));

    dialog.adaptive_tempo_box(Program::klangor1)->setChecked(true);
    EXPECT_TRUE(dialog.tempo_target_box(Program::klangor1)->isEnabled());
    // Index 0 is the 0.7 target, as the expectation below shows, lower than the default of 8 of
    // 10.
    dialog.tempo_target_box(Program::klangor1)->setCurrentIndex(0);
    const TrainingPlan chosen = dialog.plan();
    EXPECT_EQ(tempo_setting(chosen, Program::klangor1), (TempoSetting{true, 0.7}));
    // Program 2's setting comes back unchanged although only program 1 was edited.
    EXPECT_EQ(tempo_setting(chosen, Program::klangor2), (TempoSetting{true, 0.9}));
}

TEST(PlanDialogTest, APlanThatAllowsNoTaskCannotBeSavedAndTheDialogSaysWhy) {
    TrainingPlan plan;
    // A kind name the dialog does not know; it must survive the dialog untouched.
    plan.unknown_kinds = {QStringLiteral("timbre")};
    PlanDialog dialog(QStringLiteral("Mia"), plan);
    QPushButton* save = dialog.buttons()->button(QDialogButtonBox::Ok);
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("PlanProblem"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(problem->text().isEmpty());

    // Unticking every known kind leaves only the unknown one, which does not count as allowing a
    // task.
    for (const TaskKind kind : k_task_kinds) {
        dialog.kind_box(kind)->setChecked(false);
    }
    EXPECT_FALSE(save->isEnabled());
    EXPECT_THAT(problem->text().toStdString(), HasSubstr("Mindestens eine Aufgabenart"));
    dialog.accept(); // Enter, or any other way round the greyed-out button
    // accept() is refused while the plan is invalid, so the result is not Accepted.
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    dialog.kind_box(TaskKind::pitch)->setChecked(true);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(problem->text().isEmpty());
    EXPECT_EQ(dialog.plan().unknown_kinds, QStringList{QStringLiteral("timbre")})
        << "kept for a newer version";
}

TEST(PlanDialogTest, TheMenuSavesTheChosenChildsPlanAndTellsTheProgram) {
    PlanRig rig;
    const auto mia = rig.record.add_child(QStringLiteral("Mia")).value();
    // edit_plan works on the child chosen in the recorder.
    rig.recorder.choose_child(mia);
    // Queued before edit_plan, which blocks in the dialog until the callback clicks the button.
    on_next_dialog<PlanDialog>([](PlanDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ÜBUNGSPLAN – Mia"));
        EXPECT_FALSE(dialog.goal_spin()->isEnabled()) << "no goal by default";
        dialog.kind_box(TaskKind::loudness)->setChecked(false);
        dialog.weak_tasks_box()->setChecked(true);
        dialog.goal_box()->setChecked(true);
        dialog.goal_spin()->setValue(12);
        dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    });
    rig.menu->edit_plan();

    TrainingPlan expected;
    // The unticked loudness box shows up as the false third entry.
    expected.draw.kinds = {true, true, false};
    expected.draw.weak_tasks_more = true;
    // The goal of 12 is saved because goal_box was ticked, which also enables the spin box.
    expected.session_goal = 12;
    EXPECT_EQ(rig.record.plan(mia), expected);
    EXPECT_EQ(rig.plan_changes, 1);

    // A rejected dialog must not call plan_changed, so the count stays at 1.
    on_next_dialog<PlanDialog>([](PlanDialog& dialog) { dialog.reject(); });
    rig.menu->edit_plan();
    EXPECT_EQ(rig.plan_changes, 1) << "a cancelled dialog changes nothing";
}

// Mia's record: in KLANGOR 1 task 20 (pitch) missed 3 of 4 times and task 2 (rhythm) 1 of 2; in
// KLANGOR 2 task 41 (loudness) right twice; 40 days ago task 2 missed 5 times.
void write_mia(TrainingRecord& record, std::int64_t mia) {
    // Each program has 56 task slots. Program 1 is all rhythm except task 20, which is pitch, and
    // program 2 is all loudness.
    std::vector<TaskKind> kinds1(56, TaskKind::rhythm);
    kinds1[20] = TaskKind::pitch;
    std::vector<TaskKind> kinds2(56, TaskKind::loudness);
    record.set_task_kinds(Program::klangor1, kinds1);
    record.set_task_kinds(Program::klangor2, kinds2);
    // Each call starts one session at `at` and adds one attempt per result, all stamped with the
    // session's start time. ASSERT_TRUE here leaves only the lambda.
    const auto add = [&](Program program, std::int64_t at, int task, std::initializer_list<bool> results) {
        const auto session = record.start_session(mia, program, at).value();
        for (const bool correct : results) {
            Attempt a;
            a.time_ms = at;
            a.task = task;
            a.correct = correct;
            a.instrument = "piano.wav";
            // Only program 2 attempts carry timing data; the offset of 12 ms is what the report
            // shows as "+12 ms".
            if (program == Program::klangor2) {
                a.offset_ms = 12.0;
                a.window_open_ms = -300.0;
                a.window_close_ms = 600.0;
            }
            ASSERT_TRUE(record.add_attempt(session, a));
        }
    };
    // This session lies outside any 30-day period. Task 2 is missed 6 of 7 times overall (5 + 1),
    // which gives 86 %, and 1 of 2 in the last 30 days, which gives 50 %.
    add(Program::klangor1, k_now_ms - 40 * k_day_ms, 2, {false, false, false, false, false});
    add(Program::klangor1, k_now_ms - k_day_ms, 20, {false, true, false, false});
    add(Program::klangor1, k_now_ms - k_day_ms, 2, {true, false});
    add(Program::klangor2, k_now_ms - k_day_ms, 41, {true, true});
}

// Flattens the tree so it can be matched with ElementsAre. Group rows take columns 0, 1 and 3,
// skipping column 2, and task rows take columns 0 to 3 behind two spaces of indent.
QStringList tree_rows(const QTreeWidget& tree) {
    QStringList rows;
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree.topLevelItem(g);
        rows.append(QStringLiteral("%1 | %2 | %3").arg(group->text(0), group->text(1), group->text(3)));
        for (int t = 0; t < group->childCount(); ++t) {
            const QTreeWidgetItem* task = group->child(t);
            rows.append(QStringLiteral("  %1 | %2 | %3 | %4")
                            .arg(task->text(0), task->text(1), task->text(2), task->text(3)));
        }
    }
    return rows;
}

// Groups come in falling order of miss rate, 86 %, 75 % and 0 %, and each task row shows attempts,
// correct answers and the miss rate.
TEST(TaskStatisticsViewTest, TheProgressWindowShowsTheMostMissedTasksByKindForTheChosenPeriod) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto mia = record.add_child(QStringLiteral("Mia")).value();
    write_mia(record, mia);
    ProgressWindow window(record, mia);

    // The whole record: task 2 has 6 of 7 missed (86 %).
    EXPECT_THAT(tree_rows(*window.task_view()),
                ElementsAre(QStringLiteral("KLANGOR 1 – Rhythmus | 7 | 86 %"),
                            QStringLiteral("  Aufgabe 2 | 7 | 1 | 86 %"),
                            QStringLiteral("KLANGOR 1 – Tonhöhe | 4 | 75 %"),
                            QStringLiteral("  Aufgabe 20 | 4 | 1 | 75 %"),
                            QStringLiteral("KLANGOR 2 – Lautstärke | 2 | 0 %"),
                            QStringLiteral("  Aufgabe 41 | 2 | 2 | 0 %")));

    // Choosing the period by its shown text changes the index, and the tree is expected to
    // recompute for that period.
    window.period_choice()->setCurrentIndex(
        window.period_choice()->findText(QStringLiteral("letzte 30 Tage")));
    const QStringList recent = tree_rows(*window.task_view());
    // Guards recent[0] against an empty tree.
    ASSERT_GE(recent.size(), 2);
    EXPECT_EQ(recent[0], QStringLiteral("KLANGOR 1 – Rhythmus | 2 | 50 %"));
}

TEST(ProgressReportTest, TheReportHoldsItsSectionsWithTheNameSafelyWritten) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    // Markup characters in the name check that the report escapes it.
    const auto child = record.add_child(QStringLiteral("<b>Ben</b> & Co")).value();
    write_mia(record, child);
    // The period covers the last 30 days up to now, with its label and the time the report was
    // made.
    const ReportRequest request{child, Period{k_now_ms - 30 * k_day_ms, k_now_ms},
                                QStringLiteral("letzte 30 Tage"), k_now_ms};
    const QString html = progress_report_html(record, request);
    EXPECT_THAT(html.toStdString(), HasSubstr("Übungsbericht: &lt;b&gt;Ben&lt;/b&gt; &amp; Co"));
    EXPECT_THAT(html.toStdString(), Not(HasSubstr("<b>Ben")));
    for (const char* part : {"Verlauf", "Aufgaben, die am häufigsten verfehlt werden", "KLANGOR 1 – Tonhöhe",
                             "Sitzungen", "KLANGOR 2: Zeitgefühl", "+12 ms"}) {
        EXPECT_THAT(html.toStdString(), HasSubstr(part));
    }
    // The session 40 days ago lies outside the period: two sessions of KLANGOR 1 and one of KLANGOR 2.
    EXPECT_EQ(html.count(QStringLiteral("<td>KLANGOR 1</td>")), 2);
    EXPECT_EQ(html.count(QStringLiteral("<td>KLANGOR 2</td>")), 1);

    const QByteArray pdf = progress_report_pdf(record, request);
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    // The 40 bytes from the MediaBox key hold its four numbers; 595 x 842 points is A4.
    const qsizetype box = pdf.indexOf("/MediaBox");
    const QByteArray media_box = pdf.mid(box, 40);
    EXPECT_TRUE(media_box.startsWith("/MediaBox [0 0 595.0") && media_box.contains(" 842.0"))
        << "A4 in points: " << media_box.toStdString();
}

TEST(ProgressReportTest, TheMenuSuggestsItsNameAndWritesTheFileForTheUserAlone) {
    PlanRig rig;
    // The space in the name is expected to become a hyphen in the suggested file name.
    const auto mia = rig.record.add_child(QStringLiteral("Mia Sophie")).value();
    rig.recorder.choose_child(mia);
    write_mia(rig.record, mia);
    // Given without an extension; the file read below has ".pdf" appended.
    rig.report_path = rig.dir.filePath(QStringLiteral("bericht"));
    // Accepts whichever modal QDialog write_report opens before it writes.
    on_next_dialog<QDialog>([](QDialog& dialog) { dialog.accept(); });
    rig.menu->write_report();

    EXPECT_TRUE(rig.suggested_report.endsWith(
        QStringLiteral("/Klangor-Bericht-Mia-Sophie-%1.pdf").arg(QDate::currentDate().toString(Qt::ISODate))))
        << rig.suggested_report.toStdString();
    const QString written = rig.report_path + QStringLiteral(".pdf");
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF-"));
    // stat checks the permission bits: 0600 means only the owner may read and write.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(ProgressReportTest, AReportThatCannotBeWrittenGivesOneGermanMessageAndNoFile) {
    PlanRig rig;
    // The folder named in this path does not exist, so the write has to fail.
    rig.report_path = rig.dir.filePath(QStringLiteral("fehlt/bericht.pdf"));
    QString message;
    // The message box appears only after this dialog is accepted, so the poll is started first,
    // inside the callback.
    on_next_dialog<QDialog>([&message](QDialog& dialog) {
        on_next_message_box(message);
        dialog.accept();
    });
    rig.menu->write_report();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei"))) << message.toStdString();
    // A failed write must not create the missing folder either.
    EXPECT_FALSE(QFileInfo::exists(rig.dir.filePath(QStringLiteral("fehlt"))));
}

TEST(SessionEndScreenTest, TellsTheSessionsResult) {
    QMainWindow window;
    // 20 exercises done, 17 of them right; the static call below checks the singular form for 1.
    const SessionEndScreen screen(20, 17, window);
    EXPECT_EQ(screen.text(), QStringLiteral("20 Übungen geschafft!\n17 davon richtig."));
    EXPECT_EQ(SessionEndScreen::result_text(1, 0), QStringLiteral("1 Übung geschafft!\n0 davon richtig."));
}

} // namespace
} // namespace klangor
