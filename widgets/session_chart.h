#pragma once

#include "record/record_types.h"

#include <QColor>
#include <QScatterSeries>
#include <QString>

#include <vector>

class QAbstractAxis;
class QAbstractSeries;
class QChart;

namespace klangor {

// A scatter series of one colour and marker, for the progress charts.
QScatterSeries* scatter_series(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape);
// Adds `series` to `chart` on the two axes.
void attach_series(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);

// The progress chart: per session of each program the share of first attempts that were right and the
// number of attempts, over the days. Used by the progress window and the PDF report. GUI thread only.
void fill_session_chart(QChart& chart, const std::vector<SessionSummary>& sessions);

} // namespace klangor
