#pragma once

#include "record/record_sync.h"
#include "record/record_sync_worker.h"
#include "record/shared_record_config.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace klangor {

// The shared record's place in the ERWACHSENE menu: a status line ("gemeinsam, aktuell") and
// "GEMEINSAMER VERLAUF …". Runs the sync worker while a shared record is configured. Owned by the window;
// GUI thread only. Nothing here waits for the server: the worker and "Verbindung testen" talk to it on
// threads of their own, hand their results over through the event loop, and end without being waited for
// longer than SyncThread::k_stop_wait.
class SharedRecordMenu : public QObject {
    Q_OBJECT
public:
    // Opens the dialog; the default is the real one. Returns the new configuration, or empty if cancelled.
    using DialogRunner =
        std::function<std::optional<SharedRecordConfig>(const SharedRecordConfig&, const SyncStatus&)>;

    // Appends its items to `menu`; the record at `record_path` must already be open and up to date. While
    // `pattern_playing` says so, the dialog does not open.
    SharedRecordMenu(QMenu& menu, QWidget& window, QString record_path,
                     std::function<bool()> pattern_playing = {});
    ~SharedRecordMenu() override;

    // Something was written to the local record: sync it soon.
    void nudge();
    void open_dialog();
    void set_dialog_runner(DialogRunner runner) { run_dialog_ = std::move(runner); }

    const SyncStatus& status() const { return status_; }
    // The state's line; in the menu only while the shared record is on.
    QAction* status_action() const { return status_action_; }
    // Takes a round's status; the worker hands it over through the event loop.
    void show_status(const SyncStatus& status);

private:
    void start_worker();
    void test_connection(const SharedRecordConfig& config, std::function<void(const SyncStatus&)> done);

    QWidget& window_;
    QString record_path_;
    std::function<bool()> pattern_playing_;
    SharedRecordConfig config_;
    SyncStatus status_;
    DialogRunner run_dialog_;
    QAction* status_action_ = nullptr;
    QAction* open_action_ = nullptr;
    std::unique_ptr<SharedRecordCheck> probe_; // "Verbindung testen"; the dialog runs one at a time
    std::unique_ptr<RecordSyncWorker> worker_;
};

} // namespace klangor
