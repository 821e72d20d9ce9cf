#pragma once

#include "record/training_plan.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace klangor {

// ÜBUNGSPLAN: the adult chooses for one child which kinds of task come, whether the tasks it misses most
// come more often, a session goal, and for each program whether the tempo follows the child. A plan that
// allows no task cannot be saved; the dialog says why. Kinds and settings of a newer version pass through
// unchanged. GUI thread only.
class PlanDialog : public QDialog {
    Q_OBJECT
public:
    PlanDialog(const QString& child_name, const TrainingPlan& plan, QWidget* parent = nullptr);

    // The plan as the dialog shows it now.
    TrainingPlan plan() const;
    // Why the plan cannot be saved; empty when it can.
    QString problem() const;

    QCheckBox* kind_box(TaskKind kind) const { return kind_boxes_.at(static_cast<std::size_t>(kind)); }
    QCheckBox* weak_tasks_box() const { return weak_tasks_; }
    QCheckBox* goal_box() const { return goal_on_; }
    QSpinBox* goal_spin() const { return goal_; }
    // "Tempo passt sich an" and its target, for klangor1 (index 0) and klangor2 (index 1).
    QCheckBox* adaptive_tempo_box(Program program) const {
        return tempo_rows_.at(index_of(program)).adaptive;
    }
    QComboBox* tempo_target_box(Program program) const { return tempo_rows_.at(index_of(program)).target; }
    QDialogButtonBox* buttons() const { return buttons_; }

    void accept() override;

private:
    struct TempoRow {
        QCheckBox* adaptive = nullptr;
        QComboBox* target = nullptr;
    };
    static std::size_t index_of(Program program) { return program == Program::klangor1 ? 0 : 1; }
    void show_problem();

    TrainingPlan original_;
    std::array<QCheckBox*, k_task_kind_count> kind_boxes_{};
    QCheckBox* weak_tasks_ = nullptr;
    QCheckBox* goal_on_ = nullptr;
    QSpinBox* goal_ = nullptr;
    std::array<TempoRow, 2> tempo_rows_{};
    QLabel* problem_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace klangor
