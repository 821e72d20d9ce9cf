#pragma once

#include "record/task_statistics.h"

#include <QString>
#include <QTreeWidget>

#include <vector>

namespace klangor {

// "KLANGOR 1" and "KLANGOR 2".
QString program_caption(Program program);
// A kind's group heading: "KLANGOR 1 – Tonhöhe"; "Art unbekannt" where the record lacks the kind.
QString task_group_caption(Program program, const std::optional<TaskKind>& kind);
// A share as a whole percentage, rounded half to even: 1 of 8 is "12 %"; "–" of nothing.
QString percent_text(int part, int whole);

// The tasks a child misses most: one group per program and kind, each task with its attempts, how many
// were right and its error rate, the most missed first. GUI thread only.
class TaskStatisticsView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TaskStatisticsView(QWidget* parent = nullptr);

    // Shows `statistics` in their order (task_statistics() groups and sorts them).
    void show_statistics(const std::vector<TaskStatistics>& statistics);
};

} // namespace klangor
