/*
 * Offers a modal list of the record's children plus a field for adding a new one. fill() rebuilds
 * the list from record_.children(), stores each child's id in its item and selects the requested
 * id. Adding a name goes through record_.add_child and refills the list with the new child
 * selected. OK or a double-click stores the current item's id in chosen_ and accepts, and
 * chosen_child() has a value only after that.
 */
#include "widgets/child_chooser_dialog.h"

#include "record/training_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace klangor {

ChildChooserDialog::ChildChooserDialog(TrainingRecord& record, std::optional<std::int64_t> current,
                                       QWidget* parent)
    : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("KIND WÄHLEN"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("Children"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("NewName"));
    // Names longer than 60 characters cannot be typed.
    name_->setMaxLength(60);
    name_->setPlaceholderText(QStringLiteral("Name oder Spitzname"));
    add_button_ = new QPushButton(QStringLiteral("HINZUFÜGEN"), this);
    add_button_->setObjectName(QStringLiteral("Add"));
    // Stays disabled until the field holds something other than whitespace.
    add_button_->setEnabled(false);
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    ok_button_->setObjectName(QStringLiteral("Ok"));
    ok_button_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("ABBRECHEN"), this);

    auto* add_row = new QHBoxLayout;
    add_row->addWidget(name_, 1);
    add_row->addWidget(add_button_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_button_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Für welches Kind werden die Übungen gespeichert?"), this));
    layout->addWidget(list_, 1);
    layout->addWidget(new QLabel(QStringLiteral("Neues Kind:"), this));
    layout->addLayout(add_row);
    layout->addLayout(buttons);

    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_button_->setEnabled(!text.trimmed().isEmpty()); });
    connect(name_, &QLineEdit::returnPressed, this, &ChildChooserDialog::add_typed_name);
    connect(add_button_, &QPushButton::clicked, this, &ChildChooserDialog::add_typed_name);
    connect(ok_button_, &QPushButton::clicked, this, &ChildChooserDialog::take_selection);
    connect(list_, &QListWidget::itemDoubleClicked, this, &ChildChooserDialog::take_selection);
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { ok_button_->setEnabled(row >= 0); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    fill(current);
}

void ChildChooserDialog::fill(std::optional<std::int64_t> select) {
    list_->clear();
    for (const Child& child : record_.children()) {
        auto* item = new QListWidgetItem(child.name, list_);
        // The child's id rides on the item, so the choice does not depend on names, which may
        // repeat.
        item->setData(Qt::UserRole, QVariant::fromValue<qint64>(child.id));
        // An empty optional never equals an id, so with no current child nothing is selected.
        if (select == child.id) {
            list_->setCurrentItem(item);
        }
    }
    // Set explicitly because setCurrentItem may not have run: with no match, OK starts disabled.
    ok_button_->setEnabled(list_->currentRow() >= 0);
}

void ChildChooserDialog::add_typed_name() {
    const std::optional<std::int64_t> id = record_.add_child(name_->text());
    // When the record refuses the name, the typed text stays in the field.
    if (!id) {
        return;
    }
    name_->clear();
    // Clearing the field disables HINZUFÜGEN through textChanged; refilling selects the new child,
    // which enables OK.
    fill(id);
}

void ChildChooserDialog::take_selection() {
    const QListWidgetItem* item = list_->currentItem();
    // Nothing selected: the dialog stays open.
    if (item == nullptr) {
        return;
    }
    chosen_ = item->data(Qt::UserRole).toLongLong();
    accept();
}

} // namespace klangor
