#include "widgets/shared_record_menu.h"

#include "widgets/shared_record_dialog.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

namespace klangor {

SharedRecordMenu::SharedRecordMenu(QMenu& menu, QWidget& window, QString record_path,
                                   std::function<bool()> pattern_playing)
    : QObject(&window), window_(window), record_path_(std::move(record_path)),
      pattern_playing_(std::move(pattern_playing)), config_(load_shared_record_config(record_path_)) {
    menu.addSeparator();
    // In the menu only while there is a state to show (a hidden action would count as disabled).
    status_action_ = new QAction(this);
    status_action_->setObjectName(QStringLiteral("SharedRecordStatus"));
    // Clicking the state opens the dialog, which says more about it.
    connect(status_action_, &QAction::triggered, this, &SharedRecordMenu::open_dialog);
    open_action_ = menu.addAction(QStringLiteral("GEMEINSAMER VERLAUF …"));
    QAction* open = open_action_;
    open->setObjectName(QStringLiteral("GEMEINSAMERVERLAUF1"));
    connect(open, &QAction::triggered, this, &SharedRecordMenu::open_dialog);
    start_worker();
}

SharedRecordMenu::~SharedRecordMenu() {
    // Before anything they report to goes: after their end has begun, neither reports again. Both ends
    // begin first, so the two waits for them overlap.
    if (worker_) {
        worker_->request_stop();
    }
    if (probe_) {
        probe_->request_stop();
    }
    worker_.reset();
    probe_.reset();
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
        // The worker's end, in the destructor before this object goes, stops these calls, so `this` outlives
        // every one of them.
        QMetaObject::invokeMethod(
            this, [this, status] { show_status(status); }, Qt::QueuedConnection);
    });
}

void SharedRecordMenu::show_status(const SyncStatus& status) {
    status_ = status;
    const QString text = sync_status_text(status);
    status_action_->setText(text);
    QMenu* menu = open_action_->associatedObjects().isEmpty()
                      ? nullptr
                      : qobject_cast<QMenu*>(open_action_->associatedObjects().first());
    if (menu == nullptr) {
        return;
    }
    if (text.isEmpty()) {
        menu->removeAction(status_action_);
    } else if (!menu->actions().contains(status_action_)) {
        menu->insertAction(open_action_, status_action_);
    }
    status_action_->setToolTip(status.notice);
}

void SharedRecordMenu::nudge() {
    if (worker_) {
        worker_->nudge();
    }
}

void SharedRecordMenu::test_connection(const SharedRecordConfig& config,
                                       std::function<void(const SyncStatus&)> done) {
    // The dialog allows one test at a time, so the last one has ended or may be broken off.
    probe_.reset();
    probe_ =
        std::make_unique<SharedRecordCheck>(config, [this, done = std::move(done)](const SyncStatus& status) {
            // Never called once the check's end has begun, which the destructor begins.
            QMetaObject::invokeMethod(
                this, [done, status] { done(status); }, Qt::QueuedConnection);
        });
}

void SharedRecordMenu::open_dialog() {
    if (pattern_playing_ && pattern_playing_()) {
        return;
    }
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
