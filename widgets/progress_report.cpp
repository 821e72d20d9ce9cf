/*
 * Builds the German progress report for one child. report_content reads the record for the title,
 * the HTML text and a chart image. report_pdf then lays that content out on A4 pages through
 * QTextDocument and QPdfWriter. The HTML refers to the chart by k_chart_url, which report_pdf
 * registers as an image resource, so both depend on that one constant. Each helper returns one
 * HTML fragment: a table of task statistics, a table of sessions, or a table of KLANGOR 2 press
 * timing, each replaced by a short paragraph when its period holds nothing.
 */
#include "widgets/progress_report.h"

#include "record/press_summary.h"
#include "record/training_record.h"
#include "widgets/session_chart.h"
#include "widgets/task_statistics_view.h"

#include <QBuffer>
#include <QChart>
#include <QDateTime>
#include <QGraphicsScene>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace klangor {
namespace {

// The chart is drawn at this size and scaled to the page's width: sharp on paper, readable labels.
constexpr int k_chart_width_px = 1600;
constexpr int k_chart_height_px = 800;
// Resolution set on the PDF writer; the page size and margins are given separately in millimetres.
constexpr int k_pdf_dpi = 300;
constexpr double k_margin_mm = 18.0;
// The img tag in progress_report_html and the resource added in report_pdf both use this URL; if
// they differed, the document would not find the image.
const QUrl k_chart_url(QStringLiteral("chart.png"));

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Converts to local time and formats it as day.month.year hours:minutes.
QString time_text(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Rounds to whole milliseconds and puts a plus sign only before positive values: 12.6 gives +13
// ms, -3.2 gives -3 ms, and 0.4 gives 0 ms with no sign.
QString signed_ms(double ms) {
    const long rounded = std::lround(ms);
    return (rounded > 0 ? QStringLiteral("+") : QString()) + QString::number(rounded) + QStringLiteral(" ms");
}

// Drops sessions with no attempts and sessions that started outside the period; the sessions table
// and the chart both use this same filter.
std::vector<SessionSummary> sessions_in(const std::vector<SessionSummary>& sessions, const Period& period) {
    std::vector<SessionSummary> kept;
    std::ranges::copy_if(sessions, std::back_inserter(kept), [&](const SessionSummary& s) {
        return s.attempts > 0 && period.holds(s.started_ms);
    });
    return kept;
}

// Escapes every heading and cell, so callers pass plain text; an empty rows list gives a table
// with only the heading row.
QString table(const QStringList& headings, const QList<QStringList>& rows) {
    QString html =
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    for (const QString& heading : headings) {
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(escaped(heading));
    }
    html += QStringLiteral("</tr>");
    for (const QStringList& row : rows) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row) {
            html += QStringLiteral("<td>%1</td>").arg(escaped(cell));
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Expects entries of one group to be next to each other: a new heading and table begin whenever
// the caption changes, so a group split in two would appear twice.
QString task_section(const std::vector<TaskStatistics>& statistics) {
    if (statistics.empty()) {
        return QStringLiteral("<p>Im gewählten Zeitraum gibt es keine Übungen.</p>");
    }
    QString html;
    QString group;
    QList<QStringList> rows;
    // Writes the pending rows under the current caption; on the first change away from the empty
    // caption there are no rows, and nothing is added.
    const auto close_group = [&] {
        if (!rows.isEmpty()) {
            html += QStringLiteral("<h3>%1</h3>").arg(escaped(group)) +
                    table({QStringLiteral("Aufgabe"), QStringLiteral("Versuche"), QStringLiteral("richtig"),
                           QStringLiteral("Fehlerquote")},
                          rows);
            rows.clear();
        }
    };
    for (const TaskStatistics& s : statistics) {
        const QString name = task_group_caption(s.program, s.kind);
        if (name != group) {
            close_group();
            group = name;
        }
        rows.append({QStringLiteral("Aufgabe %1").arg(s.task), QString::number(s.attempts),
                     QString::number(s.correct), percent_text(s.misses(), s.attempts)});
    }
    // Flushes the last group, which no change of caption closed.
    close_group();
    return html;
}

QString session_section(const std::vector<SessionSummary>& sessions,
                        const std::map<std::int64_t, double>& tempo_thresholds) {
    if (sessions.empty()) {
        return QStringLiteral("<p>Im gewählten Zeitraum gibt es keine Sitzungen.</p>");
    }
    QList<QStringList> rows;
    for (const SessionSummary& s : sessions) {
        // The goal column shows a value only when completed_ms is set, and 0 if no goal was
        // stored. The threshold is looked up by session id and rounded, so 312.6 shows as 313 ms.
        rows.append(
            {time_text(s.started_ms), program_caption(s.program), QString::number(s.attempts),
             QString::number(s.first_attempts_correct) + QStringLiteral(" von ") +
                 QString::number(s.first_attempts),
             percent_text(s.first_attempts_correct, s.first_attempts),
             s.completed_ms ? QStringLiteral("erreicht (%1)").arg(s.goal.value_or(0)) : QStringLiteral("–"),
             tempo_thresholds.contains(s.id)
                 ? QStringLiteral("%1 ms").arg(std::lround(tempo_thresholds.at(s.id)))
                 : QStringLiteral("–")});
    }
    return table({QStringLiteral("Beginn"), QStringLiteral("Programm"), QStringLiteral("Versuche"),
                  QStringLiteral("richtig beim ersten Versuch"), QStringLiteral("Anteil"),
                  QStringLiteral("Sitzungsziel"), QStringLiteral("Tempo-Schwelle")},
                 rows);
}

// Keeps only KLANGOR 2 attempts whose own time lies in the period; it does not check when their
// session started, as the sessions table does.
QString timing_section(const std::vector<AttemptRow>& attempts, const Period& period) {
    std::vector<AttemptRow> presses;
    std::ranges::copy_if(attempts, std::back_inserter(presses), [&](const AttemptRow& row) {
        return row.program == Program::klangor2 && period.holds(row.attempt.time_ms);
    });
    if (presses.empty()) {
        return QStringLiteral("<p>Im gewählten Zeitraum wurde KLANGOR 2 nicht geübt.</p>");
    }
    // The first column counts every filtered row, attempts without a key press among them.
    const PressSummary summary = summarise_presses(presses);
    return table({QStringLiteral("Tastendrücke"), QStringLiteral("Median der Abweichung"),
                  QStringLiteral("im Fenster"), QStringLiteral("zu früh"), QStringLiteral("zu spät"),
                  QStringLiteral("ohne Tastendruck")},
                 {{QString::number(presses.size()),
                   summary.median_offset_ms ? signed_ms(*summary.median_offset_ms) : QStringLiteral("–"),
                   QString::number(summary.on_time), QString::number(summary.early),
                   QString::number(summary.late), QString::number(summary.none)}}) +
           QStringLiteral(
               "<p>Die Abweichung ist die Zeit vom Einsatz des letzten Tons, wie das Kind ihn hört, "
               "bis zum Tastendruck; negativ heißt zu früh.</p>");
}

QImage chart_image(const std::vector<SessionSummary>& sessions,
                   const std::map<std::int64_t, double>& tempo_thresholds) {
    // The chart is drawn through a scene of its own; no window is shown.
    QGraphicsScene scene;
    // addItem hands the chart to the scene, which deletes it when the scene is destroyed on
    // return.
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    fill_session_chart(*chart, sessions, tempo_thresholds);
    scene.addItem(chart);
    // Sized to the image so that the source rectangle, chart->geometry(), maps one to one onto the
    // target rectangle below.
    chart->resize(k_chart_width_px, k_chart_height_px);
    QImage image(k_chart_width_px, k_chart_height_px, QImage::Format_RGB32);
    // Filled white first because a new QImage's pixels are not set.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(image.rect()), chart->geometry());
    return image;
}

} // namespace

// Trims the name and collapses runs of whitespace, replaces each of the characters below with an
// underscore and each remaining space with a hyphen. For example, "Mia  Sophie" becomes
// Mia-Sophie. The date follows in ISO form.
QString report_file_name(const QString& child_name, const QDate& date) {
    QString name = child_name.simplified();
    for (const QChar c : QStringLiteral("/\\:*?\"<>|")) {
        name.replace(c, QLatin1Char('_'));
    }
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral("Klangor-Bericht-%1-%2.pdf").arg(name, date.toString(Qt::ISODate));
}

// Falls back to k_default_child_name when the record has no such child. The task and timing
// sections filter all of the child's attempts by the period themselves. The session table uses
// sessions_in, and its thresholds are computed from all attempts, keyed by session id.
QString progress_report_html(const TrainingRecord& record, const ReportRequest& request) {
    const std::optional<Child> child = record.child(request.child_id);
    const QString name = child ? child->name : k_default_child_name;
    const std::vector<AttemptRow> attempts = record.child_attempts(request.child_id);
    const std::vector<SessionSummary> sessions =
        sessions_in(record.session_summaries(request.child_id), request.period);
    return QStringLiteral("<h1>Übungsbericht: %1</h1>").arg(escaped(name)) +
           QStringLiteral("<p>Zeitraum: %1<br>Erstellt am %2 mit KLANGOR.</p>")
               .arg(escaped(request.period_text), time_text(request.made_ms)) +
           QStringLiteral("<h2>Verlauf</h2><p>Je Sitzung: richtig beim ersten Versuch (%) und Zahl der "
                          "Versuche, dazu die Tempo-Schwelle.</p><p><img src=\"%1\" width=\"640\"></p>")
               .arg(k_chart_url.toString()) +
           QStringLiteral(
               "<h2>Aufgaben, die am häufigsten verfehlt werden</h2><p>Nur erste Versuche; je Art die "
               "Aufgaben mit der höchsten Fehlerquote zuerst.</p>") +
           task_section(task_statistics(attempts, record.task_kinds(), request.period)) +
           QStringLiteral("<h2>Sitzungen</h2>") +
           session_section(sessions, session_tempo_thresholds(attempts)) +
           QStringLiteral(
               "<p>Tempo-Schwelle: das Tempo (Länge eines Schlags), bei dem das Kind etwa 8 von 10 "
               "richtig beantwortet; weniger ist besser. Nur für Sitzungen, in denen sich das Tempo "
               "änderte.</p>") +
           QStringLiteral("<h2>KLANGOR 2: Zeitgefühl</h2>") + timing_section(attempts, request.period);
}

// Reads the record again for each part. The chart gets the same session filter as the HTML table,
// and its thresholds come from all of the child's attempts.
ReportContent report_content(const TrainingRecord& record, const ReportRequest& request) {
    const std::optional<Child> child = record.child(request.child_id);
    return {QStringLiteral("Übungsbericht: %1").arg(child ? child->name : k_default_child_name),
            progress_report_html(record, request),
            chart_image(sessions_in(record.session_summaries(request.child_id), request.period),
                        session_tempo_thresholds(record.child_attempts(request.child_id)))};
}

QByteArray report_pdf(const ReportContent& content) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(k_margin_mm, k_margin_mm, k_margin_mm, k_margin_mm),
                                         QPageLayout::Millimeter));
        writer.setResolution(k_pdf_dpi);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("KLANGOR"));

        QTextDocument document;
        // Registers the chart under the name the HTML's img tag uses.
        document.addResource(QTextDocument::ImageResource, k_chart_url, content.chart);
        document.setHtml(content.html);
        // Splits the document into pages on the writer, using the A4 layout and margins set above.
        document.print(&writer);
    }
    return bytes;
}

// Both the GUI-thread part and the page layout in one call; to lay out pages on another thread,
// call report_content and report_pdf separately.
QByteArray progress_report_pdf(const TrainingRecord& record, const ReportRequest& request) {
    return report_pdf(report_content(record, request));
}

} // namespace klangor
