#include "widgets/shared_record_menu.h"

#include "widgets/shared_record_dialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

namespace klangor {

SharedRecordMenu::SharedRecordMenu(QMenu& menu, QWidget& window, QString record_path)
    : QObject(&window), window_(window), record_path_(std::move(record_path)),
      config_(load_shared_record_config(record_path_)) {
    menu.addSeparator();
    status_action_ = menu.addAction(QString());
    status_action_->setObjectName(QStringLiteral("SharedRecordStatus"));
    status_action_->setEnabled(false); // a line to read, not a command
    QAction* open = menu.addAction(QStringLiteral("GEMEINSAMER VERLAUF …"));
    open->setObjectName(QStringLiteral("GEMEINSAMERVERLAUF1"));
    connect(open, &QAction::triggered, this, &SharedRecordMenu::open_dialog);
    start_worker();
}

SharedRecordMenu::~SharedRecordMenu() {
    worker_.reset();
    if (probe_.joinable()) {
        probe_.join();
    }
}

void SharedRecordMenu::start_worker() {
    worker_.reset();
    show_status({});
    if (!config_.enabled) {
        return;
    }
    // Until the first round ends, everything counts as waiting.
    show_status({SyncStatus::State::waiting, 0, {}});
    worker_ = std::make_unique<RecordSyncWorker>(record_path_, config_, [this](const SyncStatus& status) {
        // The worker is joined in the destructor before this object goes, so `this` outlives the call.
        QMetaObject::invokeMethod(
            this, [this, status] { show_status(status); }, Qt::QueuedConnection);
    });
}

void SharedRecordMenu::show_status(const SyncStatus& status) {
    status_ = status;
    const QString text = sync_status_text(status);
    status_action_->setText(text);
    status_action_->setVisible(!text.isEmpty());
    status_action_->setToolTip(status.notice);
}

void SharedRecordMenu::nudge() {
    if (worker_) {
        worker_->nudge();
    }
}

void SharedRecordMenu::test_connection(const SharedRecordConfig& config,
                                       std::function<void(const SyncStatus&)> done) {
    if (probe_.joinable()) {
        probe_.join(); // the dialog allows one test at a time, so the last one has ended
    }
    probe_ = std::thread([this, config, done = std::move(done)] {
        const SyncStatus status = test_shared_record_connection(config);
        QMetaObject::invokeMethod(
            this, [done, status] { done(status); }, Qt::QueuedConnection);
    });
}

void SharedRecordMenu::open_dialog() {
    std::optional<SharedRecordConfig> chosen;
    if (run_dialog_) {
        chosen = run_dialog_(config_, status_);
    } else {
        SharedRecordDialog dialog(
            config_, status_,
            [this](const SharedRecordConfig& config, std::function<void(const SyncStatus&)> done) {
                test_connection(config, std::move(done));
            },
            &window_);
        if (dialog.exec() == QDialog::Accepted) {
            chosen = dialog.chosen();
        }
    }
    if (!chosen || config_.source == SharedRecordConfig::Source::environment ||
        config_.source == SharedRecordConfig::Source::system_file) {
        return;
    }
    const QString error = save_dialog_config(shared_record_settings_path(record_path_), *chosen);
    if (!error.isEmpty()) {
        QMessageBox::warning(&window_, QStringLiteral("GEMEINSAMER VERLAUF"), error);
        return;
    }
    config_ = *chosen;
    start_worker();
}

} // namespace klangor
