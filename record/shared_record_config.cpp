#include "record/shared_record_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace klangor {
namespace {

// A practice's admin writes the same keys in the system-wide file as the dialog writes in its own.
constexpr char k_organization[] = "klangor";
constexpr char k_application[] = "gemeinsamer-verlauf";
// Seconds before a server that does not answer counts as unreachable.
constexpr int k_connect_timeout_s = 5;
// A connection whose other end went away without a word (a hung machine, a cable pulled behind a switch)
// is found out by the system: after this many seconds idle it asks, every few seconds, so many times.
constexpr int k_keepalive_idle_s = 10;
constexpr int k_keepalive_interval_s = 3;
constexpr int k_keepalive_count = 3;
// Data sent that the other end has not taken for this long ends the connection.
constexpr int k_tcp_user_timeout_ms = 15'000;

QString tls_name(SharedRecordConfig::Tls tls) {
    return tls == SharedRecordConfig::Tls::local_socket ? QStringLiteral("lokaler-socket")
                                                        : QStringLiteral("verify-full");
}

SharedRecordConfig read_settings(QSettings& settings, SharedRecordConfig::Source source) {
    SharedRecordConfig config;
    config.source = source;
    config.enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    config.host = settings.value(QStringLiteral("host")).toString();
    config.port = settings.value(QStringLiteral("port"), 5432).toInt();
    config.database = settings.value(QStringLiteral("database")).toString();
    config.user = settings.value(QStringLiteral("user")).toString();
    config.tls =
        settings.value(QStringLiteral("tls")).toString() == tls_name(SharedRecordConfig::Tls::local_socket)
            ? SharedRecordConfig::Tls::local_socket
            : SharedRecordConfig::Tls::verify_full;
    config.root_cert = settings.value(QStringLiteral("root_cert")).toString();
    config.connection = settings.value(QStringLiteral("connection")).toString();
    return config;
}

// A value in libpq's connection-string syntax: quoted, with quote and backslash escaped.
QString conninfo_value(const QString& value) {
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Qt's driver turns every ';' of the options into a space, and a control character has no business in a
// host or user name; either would change what the string says.
bool unsafe_text(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c == QLatin1Char(';') || c.category() == QChar::Other_Control; });
}

} // namespace

bool is_local_socket(const QString& host) {
    return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
}

QString shared_record_settings_path(const QString& record_path) {
    return QFileInfo(record_path).dir().filePath(QStringLiteral("gemeinsamer-verlauf.ini"));
}

SharedRecordConfig load_dialog_config(const QString& settings_path) {
    if (!QFileInfo::exists(settings_path)) {
        return {};
    }
    QSettings settings(settings_path, QSettings::IniFormat);
    return read_settings(settings, SharedRecordConfig::Source::dialog);
}

SharedRecordConfig load_shared_record_config(const QString& record_path) {
    const QString variable = qEnvironmentVariable(k_shared_record_variable).trimmed();
    if (!variable.isEmpty()) {
        SharedRecordConfig config;
        config.source = SharedRecordConfig::Source::environment;
        // "aus" lets an admin switch the shared record off for a computer whose file says otherwise.
        config.enabled = variable != QLatin1String("aus");
        config.connection = config.enabled ? variable : QString();
        return config;
    }
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, QLatin1String(k_organization),
                     QLatin1String(k_application));
    system.setFallbacksEnabled(false);
    if (!system.childKeys().isEmpty()) {
        return read_settings(system, SharedRecordConfig::Source::system_file);
    }
    return load_dialog_config(shared_record_settings_path(record_path));
}

QString save_dialog_config(const QString& settings_path, const SharedRecordConfig& config) {
    const QString failed =
        QStringLiteral("Die Einstellungen konnten nicht gespeichert werden (Datei „%1“).").arg(settings_path);
    // Created empty and private first, so the settings are never readable by others, not even briefly.
    QFile file(settings_path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly)) {
            return failed;
        }
        file.close();
    }
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        return failed;
    }
    {
        QSettings settings(settings_path, QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("enabled"), config.enabled);
        settings.setValue(QStringLiteral("host"), config.host);
        settings.setValue(QStringLiteral("port"), config.port);
        settings.setValue(QStringLiteral("database"), config.database);
        settings.setValue(QStringLiteral("user"), config.user);
        settings.setValue(QStringLiteral("tls"), tls_name(config.tls));
        settings.setValue(QStringLiteral("root_cert"), config.root_cert);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return failed;
        }
    }
    // QSettings replaces the file on writing; the new one must be private too.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ? QString() : failed;
}

QString shared_record_config_problem(const SharedRecordConfig& config) {
    if (!config.enabled) {
        return {};
    }
    if (!config.connection.isEmpty()) {
        return unsafe_text(config.connection)
                   ? QStringLiteral("Die Verbindungsangabe für den gemeinsamen Verlauf darf kein Semikolon "
                                    "und kein Steuerzeichen enthalten.")
                   : QString();
    }
    for (const QString& field : {config.host, config.database, config.user, config.root_cert}) {
        if (unsafe_text(field)) {
            return QStringLiteral("Server, Datenbank, Benutzer und Zertifikat dürfen kein Semikolon und kein "
                                  "Steuerzeichen enthalten.");
        }
    }
    if (config.database.trimmed().isEmpty()) {
        return QStringLiteral("Bitte den Namen der Datenbank angeben.");
    }
    if (config.port < 1 || config.port > 65535) {
        return QStringLiteral("Der Port muss zwischen 1 und 65535 liegen.");
    }
    if (config.tls == SharedRecordConfig::Tls::local_socket && !is_local_socket(config.host) &&
        !config.host.trimmed().isEmpty()) {
        return QStringLiteral(
                   "Ohne TLS ist nur ein Server auf diesem Computer erlaubt (ein lokaler Socket, z. B. "
                   "/var/run/postgresql). Für „%1“ bitte „TLS mit Zertifikatsprüfung“ wählen.")
            .arg(config.host);
    }
    return {};
}

QString shared_record_connect_options(const SharedRecordConfig& config) {
    // First, so that an admin's connection string may set its own (a service file's values give way to
    // anything in the string).
    QStringList options{QStringLiteral("connect_timeout=%1").arg(k_connect_timeout_s),
                        QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=%1").arg(k_keepalive_idle_s),
                        QStringLiteral("keepalives_interval=%1").arg(k_keepalive_interval_s),
                        QStringLiteral("keepalives_count=%1").arg(k_keepalive_count),
                        QStringLiteral("tcp_user_timeout=%1").arg(k_tcp_user_timeout_ms),
                        QStringLiteral("application_name=klangor")};
    if (!config.connection.isEmpty()) {
        options.append(config.connection.trimmed());
    } else {
        if (!config.host.trimmed().isEmpty()) {
            options.append(QStringLiteral("host=") + conninfo_value(config.host.trimmed()));
        }
        options.append(QStringLiteral("port=%1").arg(config.port));
        options.append(QStringLiteral("dbname=") + conninfo_value(config.database.trimmed()));
        if (!config.user.trimmed().isEmpty()) {
            options.append(QStringLiteral("user=") + conninfo_value(config.user.trimmed()));
        }
        if (!config.root_cert.trimmed().isEmpty()) {
            options.append(QStringLiteral("sslrootcert=") + conninfo_value(config.root_cert.trimmed()));
        }
    }
    // Last, so it wins over anything earlier in the string and over a service file: libpq uses no TLS on
    // a Unix socket anyway, and everywhere else a server without TLS or with a wrong certificate is refused.
    options.append(QStringLiteral("sslmode=verify-full"));
    return options.join(QLatin1Char(';'));
}

} // namespace klangor
