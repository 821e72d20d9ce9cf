#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace klangor {

class TrainingRecord;

// "KIND WÄHLEN …": picks a child from the record or adds one by name (a nickname is enough). Opened by
// the ERWACHSENE menu; GUI thread only.
class ChildChooserDialog : public QDialog {
    Q_OBJECT
public:
    ChildChooserDialog(TrainingRecord& record, std::optional<std::int64_t> current,
                       QWidget* parent = nullptr);

    // The child chosen with OK; empty after ABBRECHEN.
    std::optional<std::int64_t> chosen_child() const { return chosen_; }

private:
    void fill(std::optional<std::int64_t> select);
    void add_typed_name();
    void take_selection();

    TrainingRecord& record_;
    QListWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    std::optional<std::int64_t> chosen_;
};

} // namespace klangor
