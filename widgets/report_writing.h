#pragma once

#include "widgets/progress_report.h"

#include <QString>

class QWidget;

namespace klangor {

// Lays out the report and writes it to `path` on a thread of its own, while a progress bar over `parent`
// shows that it is being written and the window keeps painting. Returns once the file is written: an
// empty string, or one German message saying what went wrong. GUI thread only.
QString write_report_in_background(QWidget& parent, const QString& path, ReportContent content);

} // namespace klangor
