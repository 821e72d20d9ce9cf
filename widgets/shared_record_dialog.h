#pragma once

#include "record/record_sync.h"
#include "record/shared_record_config.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace klangor {

// "GEMEINSAMER VERLAUF …": server, port, database, user, TLS and the CA certificate of the practice's
// shared record, with "Verbindung testen" and "aus". It asks for no password. Where an admin set the
// record for the whole computer, it shows that setting and changes nothing. GUI thread only.
class SharedRecordDialog : public QDialog {
    Q_OBJECT
public:
    // Tries a configuration off the GUI thread and calls back on it with the result.
    using Tester = std::function<void(const SharedRecordConfig&, std::function<void(const SyncStatus&)>)>;

    SharedRecordDialog(SharedRecordConfig config, SyncStatus last_status, Tester tester,
                       QWidget* parent = nullptr);

    // What the adult chose, after Accepted: the fields with "enabled", or "aus".
    const SharedRecordConfig& chosen() const { return chosen_; }
    // The line that shows the test's or the last round's result.
    QString result_text() const;

private:
    SharedRecordConfig from_fields() const;
    void show_config(const SharedRecordConfig& config);
    void test_connection();
    void save();
    void switch_off();
    void show_result(const SyncStatus& status);
    void choose_certificate();

    SharedRecordConfig config_;
    SharedRecordConfig chosen_;
    Tester tester_;
    bool locked_ = false; // set by the admin for the whole computer
    QLineEdit* host_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* database_ = nullptr;
    QLineEdit* user_ = nullptr;
    QComboBox* tls_ = nullptr;
    QLineEdit* root_cert_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* test_ = nullptr;
};

} // namespace klangor
