/*
 * Lets an adult set up or switch off the shared PostgreSQL record. The constructor shows the given
 * configuration in editable fields. test_connection hands the fields to the injected Tester and
 * shows its later answer, while save and switch_off store the result in chosen_ before accepting.
 * from_fields is the one place that turns the form back into a configuration. When the
 * configuration came from the environment, the system file or a ready connection string, it
 * returns that configuration untouched and the input fields, save and off are disabled.
 */
#include "widgets/shared_record_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace klangor {
namespace {

// Text for the admin notice. The empty result for none and dialog means the constructor adds no
// admin label.
QString source_text(SharedRecordConfig::Source source) {
    switch (source) {
    case SharedRecordConfig::Source::environment:
        return QStringLiteral("Vom Administrator für diesen Computer festgelegt (Umgebungsvariable %1).")
            .arg(QLatin1String(k_shared_record_variable));
    case SharedRecordConfig::Source::system_file:
        return QStringLiteral("Vom Administrator für diesen Computer festgelegt "
                              "(/etc/xdg/klangor/gemeinsamer-verlauf.conf).");
    case SharedRecordConfig::Source::none:
    case SharedRecordConfig::Source::dialog:
        break;
    }
    return {};
}

} // namespace

SharedRecordDialog::SharedRecordDialog(SharedRecordConfig config, SyncStatus last_status, Tester tester,
                                       QWidget* parent)
    : QDialog(parent), config_(std::move(config)), chosen_(config_), tester_(std::move(tester)),
      locked_(config_.source == SharedRecordConfig::Source::environment ||
              config_.source == SharedRecordConfig::Source::system_file) {
    setWindowTitle(QStringLiteral("GEMEINSAMER VERLAUF"));
    setObjectName(QStringLiteral("SharedRecordDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Mehrere Computer einer Praxis können ihren Übungsverlauf auf einem PostgreSQL-Server "
                       "zusammenführen. Jeder Computer speichert weiter zuerst bei sich.\n"
                       "Ein Passwort wird hier nicht gespeichert: es steht in ~/.pgpass oder in einem Dienst "
                       "in pg_service.conf, oder der Server erkennt den Computer am Zertifikat."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    host_ = new QLineEdit(this);
    host_->setObjectName(QStringLiteral("host"));
    host_->setPlaceholderText(QStringLiteral("server.praxis.lan oder /var/run/postgresql"));
    port_ = new QSpinBox(this);
    // The full TCP port range; the spin box cannot hold 0.
    port_->setRange(1, 65535);
    database_ = new QLineEdit(this);
    database_->setObjectName(QStringLiteral("database"));
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    tls_ = new QComboBox(this);
    tls_->setObjectName(QStringLiteral("tls"));
    // Item order matters: index 0 is verify_full and index 1 is local_socket, the mapping that
    // both show_config and from_fields rely on.
    tls_->addItem(QStringLiteral("TLS mit Zertifikatsprüfung (verify-full)"));
    tls_->addItem(QStringLiteral("ohne TLS – nur lokaler Socket auf diesem Computer"));
    root_cert_ = new QLineEdit(this);
    root_cert_->setPlaceholderText(QStringLiteral("~/.postgresql/root.crt"));
    auto* choose = new QPushButton(QStringLiteral("…"), this);
    connect(choose, &QPushButton::clicked, this, &SharedRecordDialog::choose_certificate);
    auto* cert_row = new QHBoxLayout;
    cert_row->addWidget(root_cert_);
    cert_row->addWidget(choose);
    form->addRow(QStringLiteral("Server"), host_);
    form->addRow(QStringLiteral("Port"), port_);
    form->addRow(QStringLiteral("Datenbank"), database_);
    form->addRow(QStringLiteral("Benutzer"), user_);
    form->addRow(QStringLiteral("Verschlüsselung"), tls_);
    form->addRow(QStringLiteral("CA-Zertifikat"), cert_row);
    layout->addLayout(form);

    const QString source = source_text(config_.source);
    if (!source.isEmpty()) {
        auto* admin = new QLabel(
            source + (config_.connection.isEmpty() ? QString() : QStringLiteral("\n") + config_.connection),
            this);
        admin->setWordWrap(true);
        layout->addWidget(admin);
    }
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("result"));
    result_->setWordWrap(true);
    layout->addWidget(result_);

    auto* buttons = new QDialogButtonBox(this);
    test_ = buttons->addButton(QStringLiteral("Verbindung testen"), QDialogButtonBox::ActionRole);
    test_->setObjectName(QStringLiteral("test"));
    QPushButton* off = buttons->addButton(QStringLiteral("aus"), QDialogButtonBox::DestructiveRole);
    off->setObjectName(QStringLiteral("off"));
    QPushButton* save = buttons->addButton(QStringLiteral("SPEICHERN"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    buttons->addButton(QStringLiteral("ABBRECHEN"), QDialogButtonBox::RejectRole);
    connect(test_, &QPushButton::clicked, this, &SharedRecordDialog::test_connection);
    connect(off, &QPushButton::clicked, this, &SharedRecordDialog::switch_off);
    connect(save, &QPushButton::clicked, this, &SharedRecordDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    show_config(config_);
    // The test button is not in this list, so a locked or preset configuration can still be
    // tested.
    for (QWidget* field : std::initializer_list<QWidget*>{host_, port_, database_, user_, tls_, root_cert_,
                                                          choose, off, save}) {
        field->setEnabled(!locked_ && config_.connection.isEmpty());
    }
    // A newly opened dialog shows the last sync round's outcome unless sharing is off.
    if (last_status.state != SyncStatus::State::off) {
        show_result(last_status);
    }
}

void SharedRecordDialog::show_config(const SharedRecordConfig& config) {
    host_->setText(config.host);
    port_->setValue(config.port);
    // An empty database name is shown as klangor, so saving an untouched form stores that name.
    database_->setText(config.database.isEmpty() ? QStringLiteral("klangor") : config.database);
    user_->setText(config.user);
    tls_->setCurrentIndex(config.tls == SharedRecordConfig::Tls::local_socket ? 1 : 0);
    root_cert_->setText(config.root_cert);
}

SharedRecordConfig SharedRecordDialog::from_fields() const {
    // Locked or preset configurations pass through unchanged, so testing and saving use exactly
    // what the admin set.
    if (locked_ || !config_.connection.isEmpty()) {
        return config_;
    }
    SharedRecordConfig config;
    config.source = SharedRecordConfig::Source::dialog;
    config.enabled = true;
    // Trimmed, so leading or trailing spaces do not end up in the configuration.
    config.host = host_->text().trimmed();
    config.port = port_->value();
    config.database = database_->text().trimmed();
    config.user = user_->text().trimmed();
    config.tls = tls_->currentIndex() == 1 ? SharedRecordConfig::Tls::local_socket
                                           : SharedRecordConfig::Tls::verify_full;
    config.root_cert = root_cert_->text().trimmed();
    return config;
}

QString SharedRecordDialog::result_text() const {
    return result_->text();
}

void SharedRecordDialog::show_result(const SyncStatus& status) {
    switch (status.state) {
    // Both a finished round and one still waiting count as a working connection.
    case SyncStatus::State::current:
    case SyncStatus::State::waiting:
        result_->setText(QStringLiteral("Verbindung in Ordnung."));
        break;
    case SyncStatus::State::off:
        result_->clear();
        break;
    // Failures show the status's own notice text.
    case SyncStatus::State::unreachable:
    case SyncStatus::State::refused:
        result_->setText(status.notice);
        break;
    }
}

void SharedRecordDialog::test_connection() {
    const SharedRecordConfig config = from_fields();
    const QString problem = shared_record_config_problem(config);
    // Validation problems are shown at once, without starting a test.
    if (!problem.isEmpty()) {
        result_->setText(problem);
        return;
    }
    // Without a tester, only the validation above runs and the result line stays as it was.
    if (!tester_) {
        return;
    }
    result_->setText(QStringLiteral("Verbindung wird geprüft …"));
    // Stays disabled until the answer arrives, which keeps to one test at a time.
    test_->setEnabled(false);
    // The answer comes later through the event loop. The QPointer becomes null if the dialog is
    // destroyed first, so a late result touches nothing.
    QPointer<SharedRecordDialog> self(this);
    tester_(config, [self](const SyncStatus& status) {
        if (self) {
            self->test_->setEnabled(true);
            self->show_result(status);
        }
    });
}

void SharedRecordDialog::save() {
    const SharedRecordConfig config = from_fields();
    const QString problem = shared_record_config_problem(config);
    if (!problem.isEmpty()) {
        result_->setText(problem);
        return;
    }
    // chosen_ changes only after validation passes, so a refused save leaves the previous choice
    // in place.
    chosen_ = config;
    accept();
}

void SharedRecordDialog::switch_off() {
    // Keeps the current field values but marks them disabled. It skips validation, so sharing can
    // be switched off even with an incomplete form.
    chosen_ = from_fields();
    chosen_.enabled = false;
    accept();
}

void SharedRecordDialog::choose_certificate() {
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("CA-Zertifikat"), root_cert_->text(),
                                     QStringLiteral("Zertifikate (*.crt *.pem);;Alle Dateien (*)"));
    // An empty name means the file dialog was cancelled, so the previous path stays.
    if (!file.isEmpty()) {
        root_cert_->setText(file);
    }
}

} // namespace klangor
