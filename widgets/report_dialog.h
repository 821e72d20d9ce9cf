#pragma once

#include "widgets/progress_report.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QComboBox;

namespace klangor {

class PeriodChoice;
class TrainingRecord;

// BERICHT ALS PDF: the adult chooses the child (the one chosen in the program to begin with) and the
// period. GUI thread only.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(const TrainingRecord& record, std::optional<std::int64_t> chosen_child, std::int64_t now_ms,
                 QWidget* parent = nullptr);

    // The child and period as the dialog shows them now; empty when the record has no child.
    std::optional<ReportRequest> request() const;
    // The chosen child's name.
    QString child_name() const;

    QComboBox* child_choice() const { return children_; }
    PeriodChoice* period_choice() const { return period_; }

private:
    std::int64_t now_ms_;
    QComboBox* children_ = nullptr;
    PeriodChoice* period_ = nullptr;
};

} // namespace klangor
