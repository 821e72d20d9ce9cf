/*
 * Checks the progress window against a real SQLite training record in a temporary directory. Each
 * test fills the record, builds the window for one child and reads its charts back by series name.
 * The press chart shows a single chosen session of the second program and sorts its presses as
 * early, in the window or late against each attempt's window. The session chart has one point per
 * session for each program. Other tests check a large generated record and a record that is empty
 * or cannot be opened.
 */
#include "widgets/progress_window.h"

#include "record/training_record.h"
#include "tools/sample_record.h"

#include <QAreaSeries>
#include <QChart>
#include <QComboBox>
#include <QImage>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

// Points of the chart's series of that name (a band counts its upper edge).
qsizetype points_of(const QChart* chart, const QString& name) {
    // Gives -1 when no series has that name, so a missing series differs from an empty one, which
    // gives 0.
    for (QAbstractSeries* series : chart->series()) {
        if (series->name() != name) {
            continue;
        }
        if (auto* xy = qobject_cast<QXYSeries*>(series)) {
            return xy->count();
        }
        if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            return area->upperSeries()->count();
        }
    }
    return -1;
}

// Gives an empty list when the name is absent or the series is not an XY series, such as a band.
QList<QPointF> xy_points(const QChart* chart, const QString& name) {
    for (QAbstractSeries* series : chart->series()) {
        if (series->name() == name) {
            if (auto* xy = qobject_cast<QXYSeries*>(series)) {
                return xy->points();
            }
        }
    }
    return {};
}

// Scores a press as correct only when the offset is strictly inside the window. With a window from
// -120 to 480, an offset of 480 is wrong.
Attempt press(double open, double close, std::optional<double> offset) {
    Attempt a;
    a.time_ms = 1'765'000'000'000;
    a.tempo_ms = 800;
    a.articulation = 0.6;
    a.instrument = "piano.wav";
    a.window_open_ms = open;
    a.window_close_ms = close;
    a.offset_ms = offset;
    a.correct = offset && *offset > open && *offset < close;
    return a;
}

TEST(ProgressWindowTest, ShowsTheChosenSessionsPressesAgainstTheirWindows) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto child = record.add_child(QStringLiteral("Özlem")).value();
    const auto t1 = record.start_session(child, Program::klangor1, 1'765'000'000'000).value();
    // The first program's attempt has no window and no offset. It is marked correct by hand and
    // carries an answer time instead.
    Attempt right = press(0, 0, std::nullopt);
    right.window_open_ms.reset();
    right.window_close_ms.reset();
    right.correct = true;
    right.answer_ms = 900;
    record.add_attempt(t1, right);
    const auto older = record.start_session(child, Program::klangor2, 1'765'000'100'000).value();
    record.add_attempt(older, press(-200, 300, 50));
    const auto latest = record.start_session(child, Program::klangor2, 1'765'000'200'000).value();
    // Five attempts: -300 lies before -240 (early), 10 and 30 lie inside (in window), 480 equals
    // the close of -120..480 (late), and one has no press. The band then has 10 upper points, two
    // for each attempt.
    for (const Attempt& a : {press(-240, 480, -300), press(-240, 480, 10), press(-120, 480, 480),
                             press(-240, 480, std::nullopt), press(-240, 480, 30)}) {
        record.add_attempt(latest, a);
    }

    ProgressWindow window(record, child);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VERLAUF – Özlem"));
    // Only the two sessions of the second program can be chosen, so the first program's session is
    // not counted.
    EXPECT_EQ(window.press_session_count(), 2);

    // The latest session first.
    const QChart* chart = window.press_chart();
    EXPECT_EQ(points_of(chart, QStringLiteral("zu früh")), 1);
    EXPECT_EQ(points_of(chart, QStringLiteral("im Fenster")), 2);
    EXPECT_EQ(points_of(chart, QStringLiteral("zu spät")), 1); // on the closing bound is late
    EXPECT_EQ(points_of(chart, QStringLiteral("ohne Tastendruck")), 1);
    EXPECT_EQ(points_of(chart, QStringLiteral("Zeitfenster")), 10);
    // x is the attempt's position in the session, so the fourth attempt, the late one, sits at 3.
    EXPECT_EQ(xy_points(chart, QStringLiteral("zu spät")), QList<QPointF>{QPointF(3, 480)});
    EXPECT_EQ(xy_points(chart, QStringLiteral("ohne Tastendruck")).at(0).x(), 4.0);
    // Offsets -300 10 480 30: the median is half-way between 10 and 30.
    EXPECT_EQ(window.press_summary_text(),
              QStringLiteral("Median der Abweichung: +20 ms · im Fenster: 2 · zu "
                             "früh: 1 · zu spät: 1 · ohne Tastendruck: 1"));

    // Index 0 is the older session. Its single press at 50 lies inside -200..300, so the chart and
    // the median change to match it.
    window.findChild<QComboBox*>(QStringLiteral("SessionChoice"))->setCurrentIndex(0);
    EXPECT_EQ(points_of(chart, QStringLiteral("im Fenster")), 1);
    EXPECT_EQ(points_of(chart, QStringLiteral("zu früh")), 0);
    EXPECT_TRUE(window.press_summary_text().startsWith(QStringLiteral("Median der Abweichung: +50 ms")));

    // One session of the first program, plotted at its start time in ms, with its one correct
    // attempt giving 100 percent.
    EXPECT_EQ(xy_points(window.session_chart(), QStringLiteral("KLANGOR 1: % richtig")),
              QList<QPointF>{QPointF(1'765'000'000'000.0, 100.0)});
    // The attempt count has one point for each of the two sessions of the second program.
    EXPECT_EQ(points_of(window.session_chart(), QStringLiteral("KLANGOR 2: Versuche")), 2);
}

TEST(ProgressWindowTest, RendersARecordOfTenThousandAttempts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("verlauf.sqlite"));
    SampleRecordPlan plan;
    plan.days = 42;
    plan.sessions_per_day = 4;
    plan.attempts_per_session = 60; // 42 * 4 * 60 = 10,080 attempts
    plan.first_day_ms = 1'760'000'000'000;
    const std::int64_t child = write_sample_record(path, plan);
    ASSERT_GE(child, 0);
    TrainingRecord record(path);

    ProgressWindow window(record, child);
    window.show();
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // 42 days with 4 sessions each make 168 sessions, and each program's series has 84 of them.
    EXPECT_EQ(points_of(window.session_chart(), QStringLiteral("KLANGOR 1: Versuche")), 84);
    EXPECT_EQ(points_of(window.session_chart(), QStringLiteral("KLANGOR 2: % richtig")), 84);
    // The window opens on one session, so the press chart counts that session's 60 attempts across
    // its four kinds.
    EXPECT_EQ(window.press_session_count(), 84);
    const qsizetype presses = points_of(window.press_chart(), QStringLiteral("im Fenster")) +
                              points_of(window.press_chart(), QStringLiteral("zu früh")) +
                              points_of(window.press_chart(), QStringLiteral("zu spät")) +
                              points_of(window.press_chart(), QStringLiteral("ohne Tastendruck"));
    EXPECT_EQ(presses, 60);
    // Something other than the background was painted.
    const QRgb corner = image.pixel(2, 2);
    // Samples every seventh pixel in both directions and counts those that differ from the
    // corner's colour.
    int differing = 0;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            differing += image.pixel(x, y) != corner ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 500);
}

TEST(ProgressWindowTest, AnEmptyOrMissingRecordSaysSo) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    ProgressWindow window(record, record.default_child().value());
    window.show();
    // An empty record gives each chart a title in place of data.
    EXPECT_EQ(window.session_chart()->title(), QStringLiteral("Noch keine Übungen gespeichert."));
    EXPECT_EQ(window.press_chart()->title(), QStringLiteral("Noch keine Sitzung von KLANGOR 2 gespeichert."));

    // The path puts a directory under the database file, so the record cannot be created. The
    // window must still open, with a fallback name for child 1.
    TrainingRecord missing(dir.filePath(QStringLiteral("verlauf.sqlite/kein-ordner/x.sqlite")));
    ProgressWindow nothing(missing, 1);
    nothing.show();
    EXPECT_EQ(nothing.windowTitle(), QStringLiteral("VERLAUF – Ohne Namen"));
    EXPECT_FALSE(nothing.grab().isNull());
}

} // namespace
} // namespace klangor
