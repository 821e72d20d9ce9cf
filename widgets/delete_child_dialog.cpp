/*
 * confirm_delete_child shows a warning box with LÖSCHEN and ABBRECHEN and reports whether LÖSCHEN
 * was clicked. DeleteChildDialog lists the record's children with their ids. delete_selected asks
 * confirm_ (that function by default), deletes through the record, rebuilds the list and emits
 * child_deleted, so several children can go before SCHLIESSEN closes the dialog.
 */
#include "widgets/delete_child_dialog.h"

#include "record/training_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace klangor {

bool confirm_delete_child(QWidget* parent, const QString& name) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("DATEN LÖSCHEN"),
                    QStringLiteral("Alle gespeicherten Übungen von „%1“ löschen?\n\nDas lässt sich nicht "
                                   "rückgängig machen.")
                        .arg(name),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("ConfirmDelete"));
    QPushButton* yes = box.addButton(QStringLiteral("LÖSCHEN"), QMessageBox::DestructiveRole);
    QPushButton* no = box.addButton(QStringLiteral("ABBRECHEN"), QMessageBox::RejectRole);
    // A stray Enter must not delete anything.
    box.setDefaultButton(no);
    // Escape or closing the box counts as ABBRECHEN, so no deletion happens.
    box.setEscapeButton(no);
    box.exec();
    // Any way of closing other than clicking LÖSCHEN returns false.
    return box.clickedButton() == yes;
}

DeleteChildDialog::DeleteChildDialog(TrainingRecord& record, QWidget* parent, Confirm confirm)
    : QDialog(parent), record_(record), confirm_(std::move(confirm)) {
    setWindowTitle(QStringLiteral("DATEN LÖSCHEN"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("Children"));
    delete_button_ = new QPushButton(QStringLiteral("LÖSCHEN …"), this);
    delete_button_->setObjectName(QStringLiteral("Delete"));
    auto* close = new QPushButton(QStringLiteral("SCHLIESSEN"), this);
    // Enter closes the dialog instead of starting a deletion.
    close->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(delete_button_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Wessen gespeicherte Übungen sollen gelöscht werden?"), this));
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { delete_button_->setEnabled(row >= 0); });
    connect(delete_button_, &QPushButton::clicked, this, &DeleteChildDialog::delete_selected);
    // The dialog always ends accepted; callers learn of deletions only through child_deleted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    fill();
}

void DeleteChildDialog::fill() {
    list_->clear();
    for (const Child& child : record_.children()) {
        auto* item = new QListWidgetItem(child.name, list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qint64>(child.id));
    }
    // After a refill nothing is selected, so the button waits for a new selection.
    delete_button_->setEnabled(false);
}

void DeleteChildDialog::delete_selected() {
    const QListWidgetItem* item = list_->currentItem();
    if (item == nullptr) {
        return;
    }
    const std::int64_t id = item->data(Qt::UserRole).toLongLong();
    // The confirmation comes first; if it is declined or the record cannot delete, the list stays
    // and no signal goes out.
    if (!confirm_(this, item->text()) || !record_.delete_child(id)) {
        return;
    }
    fill();
    // Emitted after the refill, so the list no longer shows the deleted child when receivers run.
    emit child_deleted(id);
}

} // namespace klangor
