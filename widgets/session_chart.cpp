/*
 * Draws the progress window's session chart and works out each session's tempo threshold. Each
 * program gets one colour, which it uses for its line of first-attempt shares on a percent axis
 * and its scatter of attempt counts on a count axis. When thresholds exist, a dashed line per
 * program is added on a third, right-hand millisecond axis, darker than the program's colour. All
 * axes are added to the chart before any series is attached to them.
 */
#include "widgets/session_chart.h"

#include "core/adaptive_tempo.h"
#include "widgets/task_statistics_view.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <set>

namespace klangor {
namespace {

// Margin before the first and after the last session, so the edge points do not sit on the axis
// border.
constexpr qint64 k_half_day_ms = 12LL * 3600 * 1000;
// A session tells a threshold with at least this many first attempts at this many different tempos.
constexpr int k_threshold_min_attempts = 10;
// Tempos are counted as distinct values, so ten attempts all at one tempo do not qualify.
constexpr std::size_t k_threshold_min_tempos = 3;

void add_threshold_line(QChart& chart, QAbstractAxis* x, const std::vector<SessionSummary>& sessions,
                        const std::map<std::int64_t, double>& tempo_thresholds, const QColor (&colours)[2]) {
    auto* tempo = new QValueAxis;
    // A fixed range keeps thresholds comparable across windows, whatever this child's values are.
    tempo->setRange(0, 1800);
    tempo->setLabelFormat(QStringLiteral("%d ms"));
    tempo->setTitleText(QStringLiteral("Tempo-Schwelle (weniger ist besser)"));
    chart.addAxis(tempo, Qt::AlignRight);
    // Both programs get a line even with no points, so the legend stays the same.
    for (const Program program : {Program::klangor1, Program::klangor2}) {
        auto* line = new QLineSeries;
        line->setName(program_caption(program) + QStringLiteral(": Tempo-Schwelle (ms)"));
        QPen pen(colours[program == Program::klangor2 ? 1 : 0].darker(130));
        pen.setStyle(Qt::DashLine);
        pen.setWidth(2);
        line->setPen(pen);
        line->setPointsVisible(true);
        QList<QPointF> points;
        for (const SessionSummary& s : sessions) {
            const auto threshold = tempo_thresholds.find(s.id);
            if (s.program == program && threshold != tempo_thresholds.end()) {
                points.append({static_cast<double>(s.started_ms), threshold->second});
            }
        }
        line->replace(points);
        attach_series(&chart, line, x, tempo);
    }
}

} // namespace

std::map<std::int64_t, double> session_tempo_thresholds(const std::vector<AttemptRow>& attempts) {
    struct SessionAttempts {
        Program program = Program::klangor1;
        std::vector<ScoredTempo> first_attempts;
        std::set<double> tempos;
    };
    std::map<std::int64_t, SessionAttempts> by_session;
    for (const AttemptRow& row : attempts) {
        // Repeats and attempts without a tempo tell nothing about the threshold.
        if (!row.attempt.first_attempt || row.attempt.tempo_ms <= 0) {
            continue;
        }
        // The entry is created on first use; the program is taken from the session's rows.
        SessionAttempts& session = by_session[row.session_id];
        session.program = row.program;
        session.first_attempts.push_back({row.attempt.tempo_ms, row.attempt.correct});
        session.tempos.insert(row.attempt.tempo_ms);
    }
    std::map<std::int64_t, double> thresholds;
    for (const auto& [id, session] : by_session) {
        // For example, 12 first attempts at only two tempos give no threshold, however many were
        // right.
        if (session.tempos.size() < k_threshold_min_tempos) {
            continue;
        }
        const double guess =
            session.program == Program::klangor1 ? k_trainer1_guess_rate : k_trainer2_guess_rate;
        // The guess rate depends on the program; a session for which no threshold is found is left
        // out of the map.
        if (const std::optional<double> threshold = session_threshold_ms(
                session.first_attempts, k_reported_threshold_rate, guess, k_threshold_min_attempts)) {
            thresholds.emplace(id, *threshold);
        }
    }
    return thresholds;
}

QScatterSeries* scatter_series(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape) {
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setColor(colour);
    series->setBorderColor(colour.darker(140));
    series->setMarkerShape(shape);
    series->setMarkerSize(9.0);
    return series;
}

// The series must be in the chart before it can be attached to that chart's axes.
void attach_series(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

void fill_session_chart(QChart& chart, const std::vector<SessionSummary>& sessions,
                        const std::map<std::int64_t, double>& tempo_thresholds) {
    chart.setTitle(sessions.empty() ? QStringLiteral("Noch keine Übungen gespeichert.")
                                    : QStringLiteral("Je Sitzung: richtig beim ersten Versuch "
                                                     "(%) und Zahl der Versuche"));
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("dd.MM."));
    x->setTitleText(QStringLiteral("Tag"));
    auto* percent = new QValueAxis;
    percent->setRange(0, 100);
    percent->setLabelFormat(QStringLiteral("%d %%"));
    percent->setTitleText(QStringLiteral("richtig (erster Versuch)"));
    auto* count = new QValueAxis;
    count->setLabelFormat(QStringLiteral("%d"));
    count->setTitleText(QStringLiteral("Versuche"));
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(percent, Qt::AlignLeft);
    chart.addAxis(count, Qt::AlignRight);

    // Starting at 1 keeps the count axis from collapsing to 0..0 when no session has attempts.
    int most_attempts = 1;
    // Without sessions, the day axis is centred on today.
    qint64 first = QDateTime::currentMSecsSinceEpoch();
    qint64 last = first;
    if (!sessions.empty()) {
        // The first and last days are taken from the ends of the vector, so `sessions` must be in
        // order of start time.
        first = sessions.front().started_ms;
        last = sessions.back().started_ms;
    }
    const QColor colours[] = {QColor(0x1f, 0x5f, 0xbf), QColor(0x2e, 0x9a, 0x3c)};
    for (const Program program : {Program::klangor1, Program::klangor2}) {
        const QColor colour = colours[program == Program::klangor2 ? 1 : 0];
        auto* share = new QLineSeries;
        share->setName(program_caption(program) + QStringLiteral(": % richtig"));
        share->setColor(colour);
        share->setPointsVisible(true);
        share->setMarkerSize(9.0); // a single session is a point of its own, not a line
        QScatterSeries* attempts = scatter_series(program_caption(program) + QStringLiteral(": Versuche"),
                                                  colour.lighter(150), QScatterSeries::MarkerShapeRectangle);
        QList<QPointF> share_points;
        QList<QPointF> count_points;
        for (const SessionSummary& s : sessions) {
            // A session without attempts shows neither a count nor a share.
            if (s.program != program || s.attempts == 0) {
                continue;
            }
            const auto when = static_cast<double>(s.started_ms);
            count_points.append({when, static_cast<double>(s.attempts)});
            most_attempts = std::max(most_attempts, s.attempts);
            // The share counts first attempts only; 7 right out of 10 gives 70.0. A session with
            // repeats only gets a count point but no share point.
            if (s.first_attempts > 0) {
                share_points.append({when, 100.0 * s.first_attempts_correct / s.first_attempts});
            }
        }
        // replace() hands the points over at once; appending one by one redraws for each.
        share->replace(share_points);
        attempts->replace(count_points);
        attach_series(&chart, share, x, percent);
        attach_series(&chart, attempts, x, count);
    }
    // The third axis appears only when at least one session has a threshold.
    if (!tempo_thresholds.empty()) {
        add_threshold_line(chart, x, sessions, tempo_thresholds, colours);
    }
    x->setRange(QDateTime::fromMSecsSinceEpoch(first - k_half_day_ms),
                QDateTime::fromMSecsSinceEpoch(last + k_half_day_ms));
    // Ten percent headroom above the tallest point: a maximum of 23 gives ceil(25.3) = 26, which
    // applyNiceNumbers then rounds to a tidy scale.
    count->setRange(0, std::ceil(most_attempts * 1.1));
    count->applyNiceNumbers();
    // One label a day while that stays readable.
    const qint64 days = (last - first) / (2 * k_half_day_ms) + 2;
    x->setTickCount(static_cast<int>(std::clamp<qint64>(days, 2, 10)));
}

} // namespace klangor
