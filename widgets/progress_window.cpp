/*
 * Shows a child's progress in a dialog with two tabs. The Sitzungen tab holds the shared session
 * chart for all sessions and a second chart for one KLANGOR 2 session at a time. That session is
 * chosen in a combo box whose entries match press_sessions_ by index, and each choice reads the
 * session's attempts from the record and rebuilds the press chart. The Aufgaben tab lists miss
 * rates per task for a period chosen in a PeriodChoice, recomputed from attempts_ whenever the
 * period changes. The window keeps a reference to the record, which must outlive it.
 */
#include "widgets/progress_window.h"

#include "record/press_summary.h"
#include "record/training_record.h"
#include "widgets/period_choice.h"
#include "widgets/session_chart.h"
#include "widgets/task_statistics_view.h"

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
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace klangor {
namespace {

// Whole milliseconds, with a plus sign only above zero: 12.6 gives +13 ms and -3.2 gives -3 ms.
QString signed_ms(double ms) {
    const long rounded = std::lround(ms);
    return (rounded > 0 ? QStringLiteral("+") : QString()) + QString::number(rounded) + QStringLiteral(" ms");
}

// The view is given the chart and takes ownership of it; the view itself is parented to the given
// widget.
QChartView* chart_view(QChart* chart, QWidget* parent) {
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    return view;
}

} // namespace

ProgressWindow::ProgressWindow(const TrainingRecord& record, std::int64_t child_id, QWidget* parent)
    : QDialog(parent), record_(record) {
    const std::optional<Child> child = record.child(child_id);
    setWindowTitle(QStringLiteral("VERLAUF – %1").arg(child ? child->name : k_default_child_name));
    setObjectName(QStringLiteral("ProgressWindow"));
    resize(1000, 780);

    // Only KLANGOR 2 sessions with at least one attempt become choices; the session chart still
    // receives every session.
    const std::vector<SessionSummary> sessions = record.session_summaries(child_id);
    for (const SessionSummary& s : sessions) {
        if (s.program == Program::klangor2 && s.attempts > 0) {
            press_sessions_.push_back(s);
        }
    }

    // Both charts are created up front, because build_session_chart and show_press_session fill
    // them only after the layout is built.
    session_chart_ = new QChart;
    press_chart_ = new QChart;
    session_choice_ = new QComboBox(this);
    session_choice_->setObjectName(QStringLiteral("SessionChoice"));
    // Items are added in the order of press_sessions_, so a combo box index is also an index into
    // that vector.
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
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("ProgressTabs"));
    auto* sessions_tab = new QWidget(tabs);
    auto* sessions_layout = new QVBoxLayout(sessions_tab);
    sessions_layout->addWidget(chart_view(session_chart_, sessions_tab), 1);
    sessions_layout->addLayout(choice_row);
    press_view_ = chart_view(press_chart_, sessions_tab);
    sessions_layout->addWidget(press_view_, 1);
    sessions_layout->addWidget(press_summary_);
    tabs->addTab(sessions_tab, QStringLiteral("Sitzungen"));
    // build_task_tab must run before build_session_chart below, because it fills attempts_, from
    // which the session chart's tempo thresholds are computed.
    tabs->addTab(build_task_tab(record, child_id), QStringLiteral("Aufgaben"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(close_button, 0, Qt::AlignRight);

    build_session_chart(sessions);
    // Selects the last listed session. With none, the index is -1 and show_press_session shows the
    // empty-state title. The signal is connected only afterwards, so the setup draws the press
    // chart once, through the explicit call.
    session_choice_->setCurrentIndex(press_session_count() - 1);
    show_press_session(press_session_count() - 1);
    connect(session_choice_, &QComboBox::currentIndexChanged, this, &ProgressWindow::show_press_session);
}

QWidget* ProgressWindow::build_task_tab(const TrainingRecord& record, std::int64_t child_id) {
    auto* tab = new QWidget(this);
    // Kept as members so show_task_period can recompute on each change of period without reading
    // the record again.
    attempts_ = record.child_attempts(child_id);
    task_kinds_ = record.task_kinds();
    period_choice_ = new PeriodChoice(QDateTime::currentMSecsSinceEpoch(), tab);
    task_view_ = new TaskStatisticsView(tab);
    auto* period_row = new QHBoxLayout;
    period_row->addWidget(new QLabel(QStringLiteral("Zeitraum:"), tab));
    period_row->addWidget(period_choice_);
    period_row->addStretch(1);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("Welche Aufgaben das Kind am häufigsten verfehlt (nur erste "
                                                "Versuche), nach Art geordnet:"),
                                 tab));
    layout->addLayout(period_row);
    layout->addWidget(task_view_, 1);
    // Filled once for the initial period, before the signal is connected.
    show_task_period();
    connect(period_choice_, &QComboBox::currentIndexChanged, this, &ProgressWindow::show_task_period);
    return tab;
}

void ProgressWindow::build_session_chart(const std::vector<SessionSummary>& sessions) {
    fill_session_chart(*session_chart_, sessions, session_tempo_thresholds(attempts_));
}

void ProgressWindow::show_task_period() {
    task_view_->show_statistics(task_statistics(attempts_, task_kinds_, period_choice_->period()));
}

void ProgressWindow::show_press_session(int index) {
    // removeAllSeries deletes the old series, but removeAxis only releases an axis, so each axis
    // is deleted here by hand.
    press_chart_->removeAllSeries();
    for (QAbstractAxis* axis : press_chart_->axes()) {
        press_chart_->removeAxis(axis);
        delete axis;
    }
    // Index -1 comes from an empty combo box; the chart then keeps no series or axes and only its
    // title tells that there is no session yet.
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
    QScatterSeries* on_time = scatter_series(QStringLiteral("im Fenster"), QColor(0x2e, 0x9a, 0x3c),
                                             QScatterSeries::MarkerShapeCircle);
    QScatterSeries* early = scatter_series(QStringLiteral("zu früh"), QColor(0xe0, 0x8a, 0x00),
                                           QScatterSeries::MarkerShapeCircle);
    QScatterSeries* late = scatter_series(QStringLiteral("zu spät"), QColor(0xc0, 0x20, 0x20),
                                          QScatterSeries::MarkerShapeCircle);
    QScatterSeries* none = scatter_series(QStringLiteral("ohne Tastendruck"), QColor(0x70, 0x70, 0x70),
                                          QScatterSeries::MarkerShapeTriangle);
    QList<QPointF> upper_points, lower_points, on_time_points, early_points, late_points, none_index;
    // Starting at 0 keeps the onset line at 0 ms inside the y range even when every value lies on
    // one side of it.
    double low = 0.0;
    double high = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Attempt& a = rows[i].attempt;
        const double n = static_cast<double>(i + 1);
        // Each press gets its own step of the band, one unit wide and centred on it.
        if (a.window_open_ms && a.window_close_ms) {
            // Press 3 with a window of -100 to 150 ms gives band steps from x 2.5 to 3.5 at 150
            // and at -100.
            upper_points << QPointF(n - 0.5, *a.window_close_ms) << QPointF(n + 0.5, *a.window_close_ms);
            lower_points << QPointF(n - 0.5, *a.window_open_ms) << QPointF(n + 0.5, *a.window_open_ms);
            low = std::min(low, *a.window_open_ms);
            high = std::max(high, *a.window_close_ms);
        }
        if (a.offset_ms) {
            low = std::min(low, *a.offset_ms);
            high = std::max(high, *a.offset_ms);
        }
        // The three plotted cases read *a.offset_ms, so press_kind must report none whenever
        // offset_ms is empty. Rows with no press get y 0 for now and are moved once the range is
        // known.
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
    // Pads by 8 % of the span, but at least 40 ms. A span from -100 to 150 gives 250 × 0.08 = 20,
    // so 40 is used and the range becomes -140 to 190.
    const double margin = std::max(40.0, (high - low) * 0.08);
    low -= margin;
    high += margin;
    // Presses that never came sit on the bottom edge, in their place in the order.
    for (QPointF& point : none_index) {
        // low + margin / 2 lies halfway between the lowest value and the padded edge: with the
        // numbers above, -140 + 20 = -120.
        point.setY(low + margin / 2);
    }
    upper->replace(upper_points);
    lower->replace(lower_points);
    on_time->replace(on_time_points);
    early->replace(early_points);
    late->replace(late_points);
    none->replace(none_index);

    // The area between the two step lines forms the window band.
    auto* band = new QAreaSeries(upper, lower);
    // The band does not own its edges; they go with it when the chart removes its series.
    upper->setParent(band);
    lower->setParent(band);
    band->setName(QStringLiteral("Zeitfenster"));
    band->setColor(QColor(0x2e, 0x9a, 0x3c, 60));
    band->setBorderColor(QColor(0x2e, 0x9a, 0x3c, 120));
    auto* onset = new QLineSeries;
    onset->setName(QStringLiteral("letzter Ton"));
    onset->setPen(QPen(Qt::black, 1.0, Qt::DashLine));
    // A dashed line at 0 ms, the onset of the last note, running across the full x range from 0.5
    // to the last press plus 0.5.
    onset->replace({QPointF(0.5, 0.0), QPointF(static_cast<double>(rows.size()) + 0.5, 0.0)});
    // The band goes first so that the presses are drawn over it.
    for (QAbstractSeries* series :
         std::initializer_list<QAbstractSeries*>{band, onset, on_time, early, late, none}) {
        attach_series(press_chart_, series, x, y);
    }
    // Half a unit on each side, so the first and last band steps are fully visible.
    x->setRange(0.5, static_cast<double>(rows.size()) + 0.5);
    // Ticks on whole press numbers, not on the half-way edges of the range.
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(1.0);
    // Keeps the labelled ticks to about 12: 30 presses give ceil(2.5) = 3, so ticks fall on 1, 4,
    // 7 and so on.
    x->setTickInterval(std::max(1.0, std::ceil(static_cast<double>(rows.size()) / 12.0)));
    y->setRange(low, high);
    // Rounds the padded range outward to tidy tick values.
    y->applyNiceNumbers();

    // Summarises the same rows the chart shows, attempts without a press among them.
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

// Returns the text show_press_session last set; it is empty when there is no KLANGOR 2 session.
QString ProgressWindow::press_summary_text() const {
    return press_summary_->text();
}

} // namespace klangor
