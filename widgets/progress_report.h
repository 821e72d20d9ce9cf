#pragma once

#include "record/task_statistics.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>

#include <cstdint>

namespace klangor {

class TrainingRecord;

// What a report covers: one child, one period, and how the period reads in the report's heading.
struct ReportRequest {
    std::int64_t child_id = 0;
    Period period;
    QString period_text;
    std::int64_t made_ms = 0; // when the report is made, ms since 1970 UTC
};

// The file name the save dialog suggests: "Klangor-Bericht-Mia-2026-12-12.pdf", without characters that
// no file system takes.
QString report_file_name(const QString& child_name, const QDate& date);

// What goes into a report, read from the record and drawn: the part of the report that needs the GUI
// thread (the record's connection, and the chart drawn with Qt's widgets library). It takes little time;
// laying out the pages takes the most and may run on any thread (report_pdf).
struct ReportContent {
    QString title;
    QString html;
    QImage chart;
};
ReportContent report_content(const TrainingRecord& record, const ReportRequest& request);

// The content laid out as a PDF on A4. Any thread: a long record takes seconds here.
QByteArray report_pdf(const ReportContent& content);

// The report as a PDF on A4, in German: the progress chart, the tasks the child misses most, the sessions
// as a table and trainer 2's timing summary, all for the request's child and period. GUI thread only.
QByteArray progress_report_pdf(const TrainingRecord& record, const ReportRequest& request);

// The report's text as HTML, before it is laid out on pages; the chart is the image "chart.png".
QString progress_report_html(const TrainingRecord& record, const ReportRequest& request);

} // namespace klangor
