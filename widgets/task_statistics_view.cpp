/*
 * Lays out task statistics as a tree. Consecutive entries whose program-and-kind caption matches
 * form one top-level group, each entry becomes a child row, and every group row carries the sums
 * of its children. Rows are built detached and added in one call, and the error rate in each row
 * comes from percent_text.
 */
#include "widgets/task_statistics_view.h"

#include "core/rounding.h"

#include <QHeaderView>

namespace klangor {
namespace {

// column_count follows the last real column, so it equals the number of columns given to
// setColumnCount.
enum Column { task_column, attempts_column, correct_column, error_column, column_count };

void fill_row(QTreeWidgetItem& item, const QString& name, int attempts, int correct) {
    item.setText(task_column, name);
    item.setText(attempts_column, QString::number(attempts));
    item.setText(correct_column, QString::number(correct));
    // The error rate is misses over attempts: 8 attempts with 6 correct give 2 of 8, shown as "25
    // %".
    item.setText(error_column, percent_text(attempts - correct, attempts));
    for (const int column : {attempts_column, correct_column, error_column}) {
        item.setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

QString program_caption(Program program) {
    return program == Program::klangor2 ? QStringLiteral("KLANGOR 2") : QStringLiteral("KLANGOR 1");
}

QString task_group_caption(Program program, const std::optional<TaskKind>& kind) {
    return program_caption(program) + QStringLiteral(" – ") +
           (kind ? QString::fromUtf8(task_kind_name(*kind)) : QStringLiteral("Art unbekannt"));
}

QString percent_text(int part, int whole) {
    if (whole <= 0) {
        return QStringLiteral("–");
    }
    // 3 of 8 is 37.5, which rounds to the even 38, giving "38 %".
    return QString::number(round_half_even(100.0 * part / whole)) + QStringLiteral(" %");
}

TaskStatisticsView::TaskStatisticsView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("TaskStatisticsView"));
    setColumnCount(column_count);
    setHeaderLabels({QStringLiteral("Aufgabe"), QStringLiteral("Versuche"), QStringLiteral("richtig"),
                     QStringLiteral("Fehlerquote")});
    header()->setSectionResizeMode(task_column, QHeaderView::Stretch);
    setRootIsDecorated(true);
    setUniformRowHeights(true); // keeps a long record quick to lay out
}

void TaskStatisticsView::show_statistics(const std::vector<TaskStatistics>& statistics) {
    clear();
    // An empty list shows one explanatory row instead of an empty tree.
    if (statistics.empty()) {
        auto* none = new QTreeWidgetItem(this);
        none->setText(task_column, QStringLiteral("Im gewählten Zeitraum gibt es keine Übungen."));
        return;
    }
    QList<QTreeWidgetItem*> groups;
    QTreeWidgetItem* group = nullptr;
    int group_attempts = 0;
    int group_correct = 0;
    QString group_name;
    // Writes the totals of the group being left. It runs before each new group starts and once
    // more after the loop for the last group.
    const auto close_group = [&] {
        if (group != nullptr) {
            fill_row(*group, group_name, group_attempts, group_correct);
        }
    };
    for (std::size_t i = 0; i < statistics.size(); ++i) {
        const TaskStatistics& s = statistics[i];
        const QString name = task_group_caption(s.program, s.kind);
        // Only the previous entry's caption is compared, so a caption that comes back after a
        // different one makes a second group. The input must already be grouped.
        if (group == nullptr || name != group_name) {
            close_group();
            group = new QTreeWidgetItem;
            groups.append(group);
            group_name = name;
            group_attempts = 0;
            group_correct = 0;
        }
        auto* item = new QTreeWidgetItem(group);
        fill_row(*item, QStringLiteral("Aufgabe %1").arg(s.task), s.attempts, s.correct);
        group_attempts += s.attempts;
        group_correct += s.correct;
    }
    close_group();
    // Handed over at once: inserting item by item lays the tree out again for each.
    addTopLevelItems(groups);
    expandAll();
}

} // namespace klangor
