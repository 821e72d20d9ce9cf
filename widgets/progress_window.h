#pragma once

#include "record/record_types.h"
#include "record/task_statistics.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLabel;

namespace klangor {

class PeriodChoice;
class TaskStatisticsView;
class TrainingRecord;

// The adult's progress window for one child: per session the share of first attempts that were right and
// the number of attempts, over the days, for each program; and for one chosen KLANGOR 2 session its
// presses in order against their windows, with the median offset and how often the press came early, late
// or not at all; and, on its own page, the tasks the child misses most in a chosen period. Reads the record
// once when it opens. GUI thread only.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    ProgressWindow(const TrainingRecord& record, std::int64_t child_id, QWidget* parent = nullptr);

    // The KLANGOR 2 session whose presses are shown; it starts with the latest one.
    void show_press_session(int index);
    int press_session_count() const { return static_cast<int>(press_sessions_.size()); }

    QChart* session_chart() const { return session_chart_; }
    QChart* press_chart() const { return press_chart_; }
    // "Median: +12 ms · zu früh: 3 · ..." for the chosen session.
    QString press_summary_text() const;

    PeriodChoice* period_choice() const { return period_choice_; }
    TaskStatisticsView* task_view() const { return task_view_; }

private:
    void build_session_chart(const std::vector<SessionSummary>& sessions);
    void build_press_chart();
    QWidget* build_task_tab(const TrainingRecord& record, std::int64_t child_id);
    void show_task_period();

    const TrainingRecord& record_;
    std::vector<SessionSummary> press_sessions_;
    QChart* session_chart_ = nullptr;
    QChart* press_chart_ = nullptr;
    QChartView* press_view_ = nullptr;
    QComboBox* session_choice_ = nullptr;
    QLabel* press_summary_ = nullptr;
    std::vector<AttemptRow> attempts_;
    TaskKindTable task_kinds_;
    PeriodChoice* period_choice_ = nullptr;
    TaskStatisticsView* task_view_ = nullptr;
};

} // namespace klangor
