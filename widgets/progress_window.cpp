#include "widgets/progress_window.h"

#include "record/press_summary.h"
#include "record/training_record.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace klangor {
namespace {

constexpr qint64 k_half_day_ms = 12LL * 3600 * 1000;

QString program_name(Program program) {
    return program == Program::klangor2 ? QStringLiteral("KLANGOR 2") : QStringLiteral("KLANGOR 1");
}

QString signed_ms(double ms) {
    const long rounded = std::lround(ms);
    return (rounded > 0 ? QStringLiteral("+") : QString()) + QString::number(rounded) + QStringLiteral(" ms");
}

QChartView* chart_view(QChart* chart, QWidget* parent) {
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    return view;
}

QScatterSeries* scatter(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape) {
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setColor(colour);
    series->setBorderColor(colour.darker(140));
    series->setMarkerShape(shape);
    series->setMarkerSize(9.0);
    return series;
}

void attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

} // namespace

ProgressWindow::ProgressWindow(const TrainingRecord& record, std::int64_t child_id, QWidget* parent)
    : QDialog(parent), record_(record) {
    const std::optional<Child> child = record.child(child_id);
    setWindowTitle(QStringLiteral("VERLAUF – %1").arg(child ? child->name : k_default_child_name));
    setObjectName(QStringLiteral("ProgressWindow"));
    resize(1000, 780);

    const std::vector<SessionSummary> sessions = record.session_summaries(child_id);
    for (const SessionSummary& s : sessions) {
        if (s.program == Program::klangor2 && s.attempts > 0) {
            press_sessions_.push_back(s);
        }
    }

    session_chart_ = new QChart;
    press_chart_ = new QChart;
    session_choice_ = new QComboBox(this);
    session_choice_->setObjectName(QStringLiteral("SessionChoice"));
    for (const SessionSummary& s : press_sessions_) {
        session_choice_->addItem(
            QStringLiteral("%1 – %2 Versuche")
                .arg(
                    QDateTime::fromMSecsSinceEpoch(s.started_ms).toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                .arg(s.attempts));
    }
    press_summary_ = new QLabel(this);
    press_summary_->setObjectName(QStringLiteral("PressSummary"));
    auto* close_button = new QPushButton(QStringLiteral("SCHLIESSEN"), this);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);

    auto* choice_row = new QHBoxLayout;
    choice_row->addWidget(new QLabel(QStringLiteral("KLANGOR 2 – Sitzung:"), this));
    choice_row->addWidget(session_choice_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart_view(session_chart_, this), 1);
    layout->addLayout(choice_row);
    press_view_ = chart_view(press_chart_, this);
    layout->addWidget(press_view_, 1);
    layout->addWidget(press_summary_);
    layout->addWidget(close_button, 0, Qt::AlignRight);

    build_session_chart(sessions);
    session_choice_->setCurrentIndex(press_session_count() - 1);
    show_press_session(press_session_count() - 1);
    connect(session_choice_, &QComboBox::currentIndexChanged, this, &ProgressWindow::show_press_session);
}

void ProgressWindow::build_session_chart(const std::vector<SessionSummary>& sessions) {
    session_chart_->setTitle(sessions.empty() ? QStringLiteral("Noch keine Übungen gespeichert.")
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
    session_chart_->addAxis(x, Qt::AlignBottom);
    session_chart_->addAxis(percent, Qt::AlignLeft);
    session_chart_->addAxis(count, Qt::AlignRight);

    int most_attempts = 1;
    qint64 first = QDateTime::currentMSecsSinceEpoch();
    qint64 last = first;
    if (!sessions.empty()) {
        first = sessions.front().started_ms;
        last = sessions.back().started_ms;
    }
    const QColor colours[] = {QColor(0x1f, 0x5f, 0xbf), QColor(0x2e, 0x9a, 0x3c)};
    for (const Program program : {Program::klangor1, Program::klangor2}) {
        const QColor colour = colours[program == Program::klangor2 ? 1 : 0];
        auto* share = new QLineSeries;
        share->setName(program_name(program) + QStringLiteral(": % richtig"));
        share->setColor(colour);
        share->setPointsVisible(true);
        share->setMarkerSize(9.0); // a single session is a point of its own, not a line
        QScatterSeries* attempts = scatter(program_name(program) + QStringLiteral(": Versuche"),
                                           colour.lighter(150), QScatterSeries::MarkerShapeRectangle);
        QList<QPointF> share_points;
        QList<QPointF> count_points;
        for (const SessionSummary& s : sessions) {
            if (s.program != program || s.attempts == 0) {
                continue;
            }
            const auto when = static_cast<double>(s.started_ms);
            count_points.append({when, static_cast<double>(s.attempts)});
            most_attempts = std::max(most_attempts, s.attempts);
            if (s.first_attempts > 0) {
                share_points.append({when, 100.0 * s.first_attempts_correct / s.first_attempts});
            }
        }
        // replace() hands the points over at once; appending one by one redraws for each.
        share->replace(share_points);
        attempts->replace(count_points);
        attach(session_chart_, share, x, percent);
        attach(session_chart_, attempts, x, count);
    }
    x->setRange(QDateTime::fromMSecsSinceEpoch(first - k_half_day_ms),
                QDateTime::fromMSecsSinceEpoch(last + k_half_day_ms));
    count->setRange(0, std::ceil(most_attempts * 1.1));
    count->applyNiceNumbers();
    // One label a day while that stays readable.
    const qint64 days = (last - first) / (2 * k_half_day_ms) + 2;
    x->setTickCount(static_cast<int>(std::clamp<qint64>(days, 2, 10)));
}

void ProgressWindow::show_press_session(int index) {
    press_chart_->removeAllSeries();
    for (QAbstractAxis* axis : press_chart_->axes()) {
        press_chart_->removeAxis(axis);
        delete axis;
    }
    if (index < 0 || index >= press_session_count()) {
        press_chart_->setTitle(QStringLiteral("Noch keine Sitzung von KLANGOR 2 gespeichert."));
        press_summary_->setText(QString());
        return;
    }
    const std::vector<AttemptRow> rows =
        record_.session_attempts(press_sessions_[static_cast<std::size_t>(index)].id);
    press_chart_->setTitle(QStringLiteral("KLANGOR 2: Tastendrücke gegenüber dem letzten Ton, mit dem "
                                          "Zeitfenster"));
    auto* x = new QValueAxis;
    x->setTitleText(QStringLiteral("Tastendruck Nr."));
    x->setLabelFormat(QStringLiteral("%d"));
    auto* y = new QValueAxis;
    y->setTitleText(QStringLiteral("Abweichung (ms)"));
    y->setLabelFormat(QStringLiteral("%d"));
    press_chart_->addAxis(x, Qt::AlignBottom);
    press_chart_->addAxis(y, Qt::AlignLeft);

    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    QScatterSeries* on_time =
        scatter(QStringLiteral("im Fenster"), QColor(0x2e, 0x9a, 0x3c), QScatterSeries::MarkerShapeCircle);
    QScatterSeries* early =
        scatter(QStringLiteral("zu früh"), QColor(0xe0, 0x8a, 0x00), QScatterSeries::MarkerShapeCircle);
    QScatterSeries* late =
        scatter(QStringLiteral("zu spät"), QColor(0xc0, 0x20, 0x20), QScatterSeries::MarkerShapeCircle);
    QScatterSeries* none = scatter(QStringLiteral("ohne Tastendruck"), QColor(0x70, 0x70, 0x70),
                                   QScatterSeries::MarkerShapeTriangle);
    QList<QPointF> upper_points, lower_points, on_time_points, early_points, late_points, none_index;
    double low = 0.0;
    double high = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Attempt& a = rows[i].attempt;
        const double n = static_cast<double>(i + 1);
        // Each press gets its own step of the band, one unit wide and centred on it.
        if (a.window_open_ms && a.window_close_ms) {
            upper_points << QPointF(n - 0.5, *a.window_close_ms) << QPointF(n + 0.5, *a.window_close_ms);
            lower_points << QPointF(n - 0.5, *a.window_open_ms) << QPointF(n + 0.5, *a.window_open_ms);
            low = std::min(low, *a.window_open_ms);
            high = std::max(high, *a.window_close_ms);
        }
        if (a.offset_ms) {
            low = std::min(low, *a.offset_ms);
            high = std::max(high, *a.offset_ms);
        }
        switch (press_kind(a)) {
        case PressKind::on_time:
            on_time_points << QPointF(n, *a.offset_ms);
            break;
        case PressKind::early:
            early_points << QPointF(n, *a.offset_ms);
            break;
        case PressKind::late:
            late_points << QPointF(n, *a.offset_ms);
            break;
        case PressKind::none:
            none_index << QPointF(n, 0.0);
            break;
        }
    }
    const double margin = std::max(40.0, (high - low) * 0.08);
    low -= margin;
    high += margin;
    // Presses that never came sit on the bottom edge, in their place in the order.
    for (QPointF& point : none_index) {
        point.setY(low + margin / 2);
    }
    upper->replace(upper_points);
    lower->replace(lower_points);
    on_time->replace(on_time_points);
    early->replace(early_points);
    late->replace(late_points);
    none->replace(none_index);

    auto* band = new QAreaSeries(upper, lower);
    band->setName(QStringLiteral("Zeitfenster"));
    band->setColor(QColor(0x2e, 0x9a, 0x3c, 60));
    band->setBorderColor(QColor(0x2e, 0x9a, 0x3c, 120));
    auto* onset = new QLineSeries;
    onset->setName(QStringLiteral("letzter Ton"));
    onset->setPen(QPen(Qt::black, 1.0, Qt::DashLine));
    onset->replace({QPointF(0.5, 0.0), QPointF(static_cast<double>(rows.size()) + 0.5, 0.0)});
    // The band goes first so that the presses are drawn over it.
    for (QAbstractSeries* series :
         std::initializer_list<QAbstractSeries*>{band, onset, on_time, early, late, none}) {
        attach(press_chart_, series, x, y);
    }
    x->setRange(0.5, static_cast<double>(rows.size()) + 0.5);
    // Ticks on whole press numbers, not on the half-way edges of the range.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(1.0);
    x->setTickInterval(std::max(1.0, std::ceil(static_cast<double>(rows.size()) / 12.0)));
    y->setRange(low, high);
    y->applyNiceNumbers();

    const PressSummary summary = summarise_presses(rows);
    press_summary_->setText(
        QStringLiteral("Median der Abweichung: %1 · im Fenster: %2 · zu früh: %3 · zu spät: %4 · ohne "
                       "Tastendruck: %5")
            .arg(summary.median_offset_ms ? signed_ms(*summary.median_offset_ms) : QStringLiteral("–"))
            .arg(summary.on_time)
            .arg(summary.early)
            .arg(summary.late)
            .arg(summary.none));
}

QString ProgressWindow::press_summary_text() const {
    return press_summary_->text();
}

} // namespace klangor
