/*
 * Builds the dialog in which the adult picks a child and a period for the report, then hands both
 * back through request(). The child box lists every child of the record, keeping each child's id
 * as item data so that request() reads the id rather than the shown name. The period choice and
 * the request share the same `now_ms`, so the report's "now" matches what the period box offered.
 */
#include "widgets/report_dialog.h"

#include "record/training_record.h"
#include "widgets/period_choice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace klangor {

ReportDialog::ReportDialog(const TrainingRecord& record, std::optional<std::int64_t> chosen_child,
                           std::int64_t now_ms, QWidget* parent)
    : QDialog(parent), now_ms_(now_ms) {
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(QStringLiteral("BERICHT ALS PDF"));
    children_ = new QComboBox(this);
    children_->setObjectName(QStringLiteral("ReportChild"));
    for (const Child& child : record.children()) {
        children_->addItem(child.name, QVariant::fromValue<qint64>(child.id));
        // With no chosen child, or one not in the record, nothing is selected here and the box
        // keeps its first entry, as a combo box does.
        if (chosen_child == child.id) {
            children_->setCurrentIndex(children_->count() - 1);
        }
    }
    period_ = new PeriodChoice(now_ms, this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("WEITER …"));
    // A record without children leaves WEITER disabled, since there is nothing to report on.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(children_->count() > 0);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("ABBRECHEN"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kind:"), children_);
    form->addRow(QStringLiteral("Zeitraum:"), period_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::optional<ReportRequest> ReportDialog::request() const {
    // An empty box has index -1; that is the only case without a request.
    if (children_->currentIndex() < 0) {
        return std::nullopt;
    }
    return ReportRequest{children_->currentData().toLongLong(), period_->period(), period_->period_text(),
                         now_ms_};
}

QString ReportDialog::child_name() const {
    return children_->currentText();
}

} // namespace klangor
