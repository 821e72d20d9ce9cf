#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

namespace klangor {

class TrainingRecord;

// Asks "Alle gespeicherten Übungen von „NAME“ löschen?" with LÖSCHEN and ABBRECHEN, ABBRECHEN the default.
// True only for LÖSCHEN. GUI thread only.
bool confirm_delete_child(QWidget* parent, const QString& name);

// "DATEN LÖSCHEN …": picks one child and, after the confirmation, deletes that child's whole record.
// Opened by the ERWACHSENE menu; GUI thread only.
class DeleteChildDialog : public QDialog {
    Q_OBJECT
public:
    using Confirm = std::function<bool(QWidget* parent, const QString& name)>;

    DeleteChildDialog(TrainingRecord& record, QWidget* parent = nullptr,
                      Confirm confirm = confirm_delete_child);

signals:
    // A child's record is gone; the program falls back to "Ohne Namen" if it was the chosen child.
    void child_deleted(std::int64_t child_id);

private:
    void fill();
    void delete_selected();

    TrainingRecord& record_;
    Confirm confirm_;
    QListWidget* list_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

} // namespace klangor
