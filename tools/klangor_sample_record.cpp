// Writes a scripted stretch of practice into a record file, for looking at the progress window:
//   klangor-sample-record RECORD [DAYS] [SESSIONS_PER_DAY] [ATTEMPTS_PER_SESSION]
// The days end yesterday, so the chart shows the past week.
#include "tools/sample_record.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An option such as --help is no record's name: without this check it became one.
    if (args.size() < 2 || args.size() > 5 || args[1].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: klangor-sample-record RECORD [DAYS] [SESSIONS_PER_DAY] [ATTEMPTS]\n");
        return 2;
    }
    klangor::SampleRecordPlan plan;
    if (args.size() > 2) {
        plan.days = std::max(1, args[2].toInt());
    }
    if (args.size() > 3) {
        plan.sessions_per_day = std::max(1, args[3].toInt());
    }
    if (args.size() > 4) {
        plan.attempts_per_session = std::max(1, args[4].toInt());
    }
    plan.first_day_ms = QDate::currentDate().addDays(-plan.days).startOfDay().toMSecsSinceEpoch();
    const std::int64_t child = klangor::write_sample_record(args[1], plan);
    if (child < 0) {
        std::fprintf(stderr, "klangor-sample-record: could not write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("child %lld: %d days, %d sessions a day, %d attempts each\n", static_cast<long long>(child),
                plan.days, plan.sessions_per_day, plan.attempts_per_session);
    return 0;
}
