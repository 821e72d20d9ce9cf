// Opens the progress window on a record file, for looking at it by hand or taking a screenshot:
//   klangor-progress-view RECORD [CHILD_NAME] [--screenshot FILE.png]
// With --screenshot the whole screen is grabbed once the window is painted, and the program ends.
#include "record/training_record.h"
#include "widgets/progress_window.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString screenshot;
    const qsizetype flag = args.indexOf(QStringLiteral("--screenshot"));
    if (flag >= 0 && flag + 1 < args.size()) {
        screenshot = args[flag + 1];
        args.remove(flag, 2);
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: klangor-progress-view RECORD [CHILD_NAME] [--screenshot FILE.png]\n");
        return 2;
    }
    klangor::TrainingRecord record(
        args[1], [](const QString& notice) { std::fprintf(stderr, "%s\n", qPrintable(notice)); });
    std::int64_t child = record.default_child().value_or(0);
    if (args.size() == 3) {
        child = record.add_child(args[2]).value_or(child);
    } else if (const auto children = record.children(); !children.empty()) {
        child = children.front().id;
    }
    klangor::ProgressWindow window(record, child);
    window.move(0, 0);
    window.show();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1500, &app, [&] {
            const bool saved = window.screen()->grabWindow(0).save(screenshot);
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
