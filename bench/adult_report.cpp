// The adult's views on a child with about 10,000 attempts: how long the progress window takes to open with
// its per-task page shown, and how long the PDF report takes to make and write, and of that the part that
// runs on the GUI thread.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_adult_report [ROUNDS] [OUT_FOLDER]
// With OUT_FOLDER it also leaves there the report and pictures of the plan dialog, the end screen and the
// per-task page.
#include "record/export_file.h"
#include "record/training_record.h"
#include "tools/sample_record.h"
#include "widgets/period_choice.h"
#include "widgets/plan_dialog.h"
#include "widgets/progress_report.h"
#include "widgets/progress_window.h"
#include "widgets/session_end_screen.h"
#include "widgets/task_statistics_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy to sort; the median is the element at size/2, the upper middle for an even count.
// The list must not be empty, which rounds ≥ 1 ensures.
void print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s over %zu rounds: median %.1f ms, worst %.1f ms\n", what, times.size(),
                times[times.size() / 2], times.back());
}

// Indices 0..last_rhythm become rhythm, the next ones through last_pitch pitch, and the rest of
// the 56 loudness. The pitch fill must come first, since the rhythm fill overwrites its head:
// kinds(15, 43) gives 16 rhythm, 28 pitch and 12 loudness.
std::vector<klangor::TaskKind> kinds(int last_rhythm, int last_pitch) {
    std::vector<klangor::TaskKind> result(56, klangor::TaskKind::loudness);
    std::fill(result.begin(), result.begin() + last_pitch + 1, klangor::TaskKind::pitch);
    std::fill(result.begin(), result.begin() + last_rhythm + 1, klangor::TaskKind::rhythm);
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Defaults to 10 rounds; zero, negative or unreadable values become 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    klangor::SampleRecordPlan plan;
    // 42 days × 4 sessions × 60 attempts = 10080 attempts.
    plan.days = 42;
    plan.sessions_per_day = 4;
    plan.attempts_per_session = 60;
    // The first day lies 43 days back, so all 42 days of sessions end before now.
    plan.first_day_ms = QDateTime::currentMSecsSinceEpoch() - 43LL * 24 * 3600 * 1000;
    const std::int64_t child = klangor::write_sample_record(path, plan);
    if (child < 0) {
        std::fprintf(stderr, "could not write the sample record\n");
        return 1;
    }
    {
        // Scoped so this record object is gone before the timed rounds open their own.
        klangor::TrainingRecord record(path);
        record.set_task_kinds(klangor::Program::klangor1, kinds(15, 43));
        record.set_task_kinds(klangor::Program::klangor2, kinds(21, 40));
    }
    std::printf("record: %d attempts in %d sessions\n",
                plan.days * plan.sessions_per_day * plan.attempts_per_session,
                plan.days * plan.sessions_per_day);

    std::vector<double> open_ms;
    std::vector<double> period_ms;
    std::vector<double> pdf_ms;
    std::vector<double> gui_part_ms;
    QByteArray pdf;
    for (int round = 0; round < rounds; ++round) {
        // Opened before the clock starts, so opening the database is not part of the window's
        // time.
        klangor::TrainingRecord record(path);
        auto start = std::chrono::steady_clock::now();
        {
            klangor::ProgressWindow window(record, child);
            // Index 1 is the per-task page; it is chosen before show so the first paint is of that
            // page.
            window.findChild<QTabWidget*>()->setCurrentIndex(1);
            window.show();
            // grab paints the window at once, so the paint falls inside the measured time.
            const QPixmap painted = window.grab();
            app.processEvents();
            open_ms.push_back(ms_since(start));
            start = std::chrono::steady_clock::now();
            window.period_choice()->setCurrentIndex(2); // the last 30 days
            const QPixmap repainted = window.grab();
            period_ms.push_back(ms_since(start));
            // Only the first round saves the picture, after switching to period index 0.
            if (round == 0 && !out.isEmpty()) {
                window.period_choice()->setCurrentIndex(0);
                window.grab().save(QDir(out).filePath(QStringLiteral("aufgaben.png")));
            }
        }
        // The window has been destroyed, so the PDF timing does not include it.
        start = std::chrono::steady_clock::now();
        const klangor::PeriodChoice period(QDateTime::currentMSecsSinceEpoch());
        const klangor::ReportContent content = klangor::report_content(
            record, {child, period.period(), period.period_text(), QDateTime::currentMSecsSinceEpoch()});
        // gui_part_ms and pdf_ms share one start, so the PDF time includes this part.
        gui_part_ms.push_back(ms_since(start));
        pdf = klangor::report_pdf(content);
        const QString error = klangor::write_export_file(dir.filePath(QStringLiteral("bericht.pdf")), pdf);
        pdf_ms.push_back(ms_since(start));
        // Checked after timing, so a failed write still leaves its time recorded for this round.
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
    }
    print("progress window with the per-task page: open and first paint", open_ms);
    print("per-task page: another period chosen and painted", period_ms);
    print("PDF report: made and written", pdf_ms);
    print("PDF report: the part on the GUI thread (record read, chart drawn)", gui_part_ms);
    std::printf("PDF report: %lld bytes\n", static_cast<long long>(pdf.size()));

    if (!out.isEmpty()) {
        // Saves the PDF of the last round.
        klangor::write_export_file(QDir(out).filePath(QStringLiteral("Klangor-Bericht-Mia.pdf")), pdf);
        klangor::TrainingPlan shown;
        shown.draw.kinds = {true, true, false};
        shown.draw.weak_tasks_more = true;
        shown.session_goal = 20;
        klangor::PlanDialog dialog(QStringLiteral("Mia"), shown);
        dialog.show();
        app.processEvents();
        dialog.grab().save(QDir(out).filePath(QStringLiteral("plan.png")));
        QMainWindow window;
        window.resize(1280, 720);
        window.show();
        // Given the window so the screen is shown inside the 1280 × 720 main window.
        auto* screen = new klangor::SessionEndScreen(20, 17, window);
        screen->show();
        app.processEvents();
        screen->grab().save(QDir(out).filePath(QStringLiteral("ende.png")));
    }
    return 0;
}
