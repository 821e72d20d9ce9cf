// How long the progress window takes to open on a record of about 10,000 attempts: from the menu's call
// to the first complete paint, reading the record included. Goal: under 500 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/bench_progress_window_open [ROUNDS]
#include "record/training_record.h"
#include "tools/sample_record.h"
#include "widgets/progress_window.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    klangor::SampleRecordPlan plan;
    plan.days = 42;
    plan.sessions_per_day = 4;
    plan.attempts_per_session = 60;
    plan.first_day_ms = 1'760'000'000'000;
    const std::int64_t child = klangor::write_sample_record(path, plan);
    if (child < 0) {
        std::fprintf(stderr, "could not write the sample record\n");
        return 1;
    }
    std::printf("record: %d attempts in %d sessions\n",
                plan.days * plan.sessions_per_day * plan.attempts_per_session,
                plan.days * plan.sessions_per_day);

    std::vector<double> open_ms;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // The program opens the record once at start-up; the window reads it anew each time it opens.
        klangor::TrainingRecord record(path);
        klangor::ProgressWindow window(record, child);
        window.show();
        const QPixmap painted = window.grab(); // renders every chart the way the screen would get it
        app.processEvents();
        open_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (painted.isNull()) {
            std::fprintf(stderr, "nothing painted\n");
            return 1;
        }
    }
    std::sort(open_ms.begin(), open_ms.end());
    std::printf("open and first paint over %d rounds: median %.1f ms, worst %.1f ms\n", rounds,
                open_ms[open_ms.size() / 2], open_ms.back());
    return 0;
}
