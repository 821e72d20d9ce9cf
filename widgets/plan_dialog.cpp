/*
 * Builds the plan editor for one child and reads it back. The constructor sets every widget from
 * the given plan: one check box per task kind, the weak-tasks box, a goal check box with its spin
 * box, and an adaptive-tempo row with a target combo box for each of the two programs. plan()
 * starts from the copy kept in original_ and overwrites only what these widgets show, so every
 * other field passes through as it came. Each toggle of a kind box calls show_problem, which asks
 * problem() whether any kind is still ticked, shows or hides the message and enables or greys out
 * SPEICHERN; accept() checks again before closing.
 */
#include "widgets/plan_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace klangor {
namespace {

// Prefills the spin box when the plan has no goal (session_goal 0), so ticking the goal box offers
// 20 rather than the spin box's minimum of 1.
constexpr int k_default_goal = 20; // offered when the adult first ticks the goal

// Looked up by static_cast<std::size_t>(kind) in the constructor, so the entries follow the
// numeric order of TaskKind.
const char* const k_kind_hints[k_task_kind_count] = {
    "nur die Tonlängen unterscheiden sich",
    "die Töne liegen verschieden hoch",
    "laute und leise Töne",
};

// Captions matched by position with k_tempo_targets; the constructor loops over
// std::size(k_tempo_targets), so this array needs at least that many entries.
const char* const k_target_names[] = {"etwa 7 von 10 richtig", "etwa 8 von 10 richtig",
                                      "etwa 9 von 10 richtig"};

} // namespace

PlanDialog::PlanDialog(const QString& child_name, const TrainingPlan& plan, QWidget* parent)
    : QDialog(parent), original_(plan) {
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(QStringLiteral("ÜBUNGSPLAN – %1").arg(child_name));

    auto* kinds = new QGroupBox(QStringLiteral("Diese Aufgaben üben"), this);
    auto* kinds_layout = new QVBoxLayout(kinds);
    // Fills kind_boxes_ by the kind's numeric value; plan(), problem() and kind_box() all index it
    // the same way.
    for (const TaskKind kind : k_task_kinds) {
        const auto index = static_cast<std::size_t>(kind);
        auto* box = new QCheckBox(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(task_kind_name(kind)),
                                                                QString::fromUtf8(k_kind_hints[index])),
                                  kinds);
        box->setChecked(plan.draw.allows(kind));
        // Only the kind boxes are connected to show_problem, because a plan with no kind ticked is
        // the only case problem() rejects.
        connect(box, &QCheckBox::toggled, this, &PlanDialog::show_problem);
        kinds_layout->addWidget(box);
        kind_boxes_.at(index) = box;
    }

    weak_tasks_ = new QCheckBox(QStringLiteral("Schwache Aufgaben öfter"), this);
    weak_tasks_->setToolTip(QStringLiteral("Aufgaben, die das Kind zuletzt oft verfehlt hat, kommen öfter; "
                                           "jede gewählte Aufgabe kommt aber weiterhin vor."));
    weak_tasks_->setChecked(plan.draw.weak_tasks_more);

    goal_on_ = new QCheckBox(QStringLiteral("Sitzungsziel:"), this);
    goal_ = new QSpinBox(this);
    goal_->setRange(1, k_max_session_goal);
    goal_->setSuffix(QStringLiteral(" Übungen"));
    // With no goal the spin box still holds k_default_goal, ready for when the box is ticked;
    // plan() ignores the value while the box is unticked.
    goal_->setValue(plan.session_goal > 0 ? plan.session_goal : k_default_goal);
    goal_on_->setChecked(plan.session_goal > 0);
    // Set once by hand because the toggled connection below reacts only to later changes.
    goal_->setEnabled(goal_on_->isChecked());
    connect(goal_on_, &QCheckBox::toggled, goal_, &QSpinBox::setEnabled);
    auto* goal_row = new QHBoxLayout;
    goal_row->addWidget(goal_on_);
    goal_row->addWidget(goal_);
    goal_row->addStretch(1);

    auto* tempo = new QGroupBox(QStringLiteral("Tempo passt sich an"), this);
    tempo->setToolTip(QStringLiteral("Nach jeder Übung stellt das Programm das Tempo so ein, dass das Kind "
                                     "etwa so oft richtig antwortet wie gewählt."));
    auto* tempo_layout = new QVBoxLayout(tempo);
    for (const Program program : {Program::klangor1, Program::klangor2}) {
        const TempoSetting& setting = tempo_setting(plan, program);
        // Rows are kept by index_of, so klangor1 is at 0 and klangor2 at 1, the same slots plan()
        // reads back.
        TempoRow& row = tempo_rows_.at(index_of(program));
        row.adaptive = new QCheckBox(
            QStringLiteral("KLANGOR %1: Tempo passt sich an").arg(static_cast<int>(program)), tempo);
        row.adaptive->setChecked(setting.adaptive);
        row.target = new QComboBox(tempo);
        for (std::size_t i = 0; i < std::size(k_tempo_targets); ++i) {
            row.target->addItem(QString::fromUtf8(k_target_names[i]), k_tempo_targets[i]);
            // Compares with a 1e-6 tolerance because the rates are doubles. If no target matches,
            // the combo box keeps the first item added, and plan() would save that target in place
            // of the stored rate.
            if (std::abs(k_tempo_targets[i] - setting.target_rate) < 1e-6) {
                row.target->setCurrentIndex(static_cast<int>(i));
            }
        }
        // Set to the initial state by hand, for the same reason as the goal spin box.
        row.target->setEnabled(setting.adaptive);
        connect(row.adaptive, &QCheckBox::toggled, row.target, &QComboBox::setEnabled);
        auto* line = new QHBoxLayout;
        line->addWidget(row.adaptive);
        line->addWidget(row.target);
        line->addStretch(1);
        tempo_layout->addLayout(line);
    }

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("PlanProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem_->setWordWrap(true);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("SPEICHERN"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ABBRECHEN"));
    // accepted goes to the override, so the no-kind check runs; rejected closes through the base
    // class with no check.
    connect(buttons_, &QDialogButtonBox::accepted, this, &PlanDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kinds);
    layout->addWidget(weak_tasks_);
    layout->addLayout(goal_row);
    layout->addWidget(tempo);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);
    // Called once at the end so the message and the OK button match the plan passed in: a plan
    // with no kind allowed opens with SPEICHERN greyed out.
    show_problem();
}

TrainingPlan PlanDialog::plan() const {
    // Starting from original_ keeps every field and kind the dialog does not show; only the
    // entries set below change.
    TrainingPlan plan = original_;
    for (const TaskKind kind : k_task_kinds) {
        plan.draw.kinds.at(static_cast<std::size_t>(kind)) = kind_box(kind)->isChecked();
    }
    plan.draw.weak_tasks_more = weak_tasks_->isChecked();
    // An unticked goal is saved as 0, which the constructor reads back as no goal.
    plan.session_goal = goal_on_->isChecked() ? goal_->value() : 0;
    for (const Program program : {Program::klangor1, Program::klangor2}) {
        const TempoRow& row = tempo_rows_.at(index_of(program));
        TempoSetting& setting = tempo_setting(plan, program);
        setting.adaptive = row.adaptive->isChecked();
        // The rate comes from the item data stored in the constructor, not from the caption text.
        setting.target_rate = row.target->currentData().toDouble();
    }
    return plan;
}

QString PlanDialog::problem() const {
    const bool any_kind =
        std::ranges::any_of(kind_boxes_, [](const QCheckBox* box) { return box->isChecked(); });
    // An empty string means the plan can be saved; having no kind ticked is the only reported
    // problem.
    return any_kind ? QString()
                    : QStringLiteral("Mindestens eine Aufgabenart muss angekreuzt sein, sonst gibt es "
                                     "nichts zu üben.");
}

void PlanDialog::show_problem() {
    const QString text = problem();
    problem_->setText(text);
    // The label is hidden when there is no problem, so it takes no space in the layout.
    problem_->setVisible(!text.isEmpty());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(text.isEmpty());
}

void PlanDialog::accept() {
    // The button is greyed out as well; this guards Enter and any other way of accepting.
    if (!problem().isEmpty()) {
        // Shows the message before refusing, so the adult sees why nothing was saved.
        show_problem();
        return;
    }
    QDialog::accept();
}

} // namespace klangor
