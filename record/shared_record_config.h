#pragma once

#include <QString>

namespace klangor {

// Where the practice's shared record is and how to reach it. No password is ever part of it: libpq finds
// one in ~/.pgpass, a service in pg_service.conf, or the server trusts the computer (peer, certificate).
struct SharedRecordConfig {
    // Who set it: the environment wins over the system-wide file, which wins over the dialog.
    enum class Source { none, dialog, system_file, environment };
    // verify_full: TLS with the server's certificate and name checked. local_socket: no TLS, allowed only
    // for a Unix socket on this computer (host is a folder).
    enum class Tls { verify_full, local_socket };

    Source source = Source::none;
    bool enabled = false;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    Tls tls = Tls::verify_full;
    QString root_cert; // sslrootcert; empty: libpq's ~/.postgresql/root.crt
    // A libpq connection string ("service=klangor", "host=… dbname=… user=…"); when set, it replaces the
    // fields above.
    QString connection;

    friend bool operator==(const SharedRecordConfig&, const SharedRecordConfig&) = default;
};

// The environment variable an admin may set for every user of a computer.
inline constexpr char k_shared_record_variable[] = "KLANGOR_SHARED_RECORD";

// The dialog's settings file, beside the record file.
QString shared_record_settings_path(const QString& record_path);

// The configuration in force: KLANGOR_SHARED_RECORD, else the system-wide file (Qt's system scope,
// /etc/xdg/klangor/gemeinsamer-verlauf.conf), else the dialog's file beside the record. Any thread.
SharedRecordConfig load_shared_record_config(const QString& record_path);
// Only the dialog's own file.
SharedRecordConfig load_dialog_config(const QString& settings_path);
// Writes the dialog's file (0600); a German message on failure, else empty.
QString save_dialog_config(const QString& settings_path, const SharedRecordConfig& config);

// Why the configuration cannot be used, in German for the adult; empty when it can.
QString shared_record_config_problem(const SharedRecordConfig& config);
// The libpq connection options for Qt's PostgreSQL driver, with TLS and its certificate check enforced
// for every host that is not a local socket.
QString shared_record_connect_options(const SharedRecordConfig& config);
// True when the host names a Unix socket folder on this computer.
bool is_local_socket(const QString& host);

} // namespace klangor
