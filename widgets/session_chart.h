#pragma once

#include "record/record_types.h"

#include <QColor>
#include <QScatterSeries>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class QAbstractAxis;
class QAbstractSeries;
class QChart;

namespace klangor {

// A scatter series of one colour and marker, for the progress charts.
QScatterSeries* scatter_series(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape);
// Adds `series` to `chart` on the two axes.
void attach_series(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);

// Per session id: the tempo threshold (ms) its first attempts show, the tempo at which the child answers
// about 8 of 10 right. Only sessions whose tempo moved (the adaptive tempo or the adult changed it) and
// that have enough first attempts: at one fixed tempo a session tells how often the child was right there,
// not where its threshold lies.
std::map<std::int64_t, double> session_tempo_thresholds(const std::vector<AttemptRow>& attempts);

// The progress chart: per session of each program the share of first attempts that were right and the
// number of attempts, over the days, and the tempo threshold where a session has one. Used by the progress
// window and the PDF report. GUI thread only.
void fill_session_chart(QChart& chart, const std::vector<SessionSummary>& sessions,
                        const std::map<std::int64_t, double>& tempo_thresholds = {});

} // namespace klangor
