/*
 * Tests the shared-record configuration and sync helpers. It checks which settings
 * shared_record_config_problem accepts (an empty result means usable) and how the libpq connection
 * options are built. It also checks which source wins when several exist, and that the dialog's
 * settings file is private and holds no password. The rest covers the status text shown to adults,
 * how connection and server errors map to SyncStatus states and notices, and the retry delay
 * schedule. Most tests are tables run in a loop, with the failing case streamed into the assertion
 * message.
 */
#include "record/record_sync.h"
#include "record/record_sync_worker.h"
#include "record/shared_record_config.h"

#include "record_fixtures.h"
#include "tests/record/shared_record_settings_test.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace klangor {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using State = SyncStatus::State;

// Builds an enabled config with a fixed user. The database defaults to "klangor"; passing an empty
// QString gives the missing-database case.
SharedRecordConfig fields(const QString& host, SharedRecordConfig::Tls tls,
                          const QString& database = "klangor") {
    SharedRecordConfig config;
    config.enabled = true;
    config.host = host;
    config.database = database;
    config.user = QStringLiteral("praxis_pc1");
    config.tls = tls;
    return config;
}

TEST(SharedRecordConfigTest, NoTlsIsAllowedOnlyForALocalSocket) {
    using Tls = SharedRecordConfig::Tls;
    // Expected results: a network host passes only with verify_full, while local_socket passes
    // only with a socket path or an empty host. An empty database, a host holding ';' and '=', and
    // an out-of-range port are all refused.
    struct Case {
        SharedRecordConfig config;
        bool usable;
    };
    SharedRecordConfig bad_port = fields(QStringLiteral("db.praxis.lan"), Tls::verify_full);
    // 70000 is above 65535, the largest TCP port.
    bad_port.port = 70000;
    const Case cases[] = {
        {fields(QStringLiteral("db.praxis.lan"), Tls::verify_full), true},
        {fields(QStringLiteral("/var/run/postgresql"), Tls::local_socket), true},
        {fields(QString(), Tls::local_socket), true}, // libpq's own default socket
        {fields(QStringLiteral("db.praxis.lan"), Tls::local_socket), false},
        {fields(QStringLiteral("127.0.0.1"), Tls::local_socket), false},
        {fields(QStringLiteral("db.praxis.lan"), Tls::verify_full, QString()), false},
        {fields(QStringLiteral("db;sslmode=disable"), Tls::verify_full), false},
        {bad_port, false},
    };
    for (const Case& c : cases) {
        // The host is streamed so a failing case can be told apart. The two cases that share a
        // host differ in the database.
        EXPECT_EQ(shared_record_config_problem(c.config).isEmpty(), c.usable) << c.config.host.toStdString();
    }
}

TEST(SharedRecordConfigTest, TheConnectionAlwaysEndsByDemandingAVerifiedTlsConnection) {
    SharedRecordConfig from_fields =
        fields(QStringLiteral("db.praxis.lan"), SharedRecordConfig::Tls::verify_full);
    from_fields.root_cert = QStringLiteral("/etc/klangor/praxis-ca.crt");
    const QString options = shared_record_connect_options(from_fields);
    // Fields are written as quoted key='value' pairs.
    EXPECT_THAT(options.toStdString(), HasSubstr("host='db.praxis.lan'"));
    EXPECT_THAT(options.toStdString(), HasSubstr("sslrootcert='/etc/klangor/praxis-ca.crt'"));
    EXPECT_THAT(options.toStdString(), Not(HasSubstr("password")));
    EXPECT_THAT(options.toStdString(), EndsWith("sslmode=verify-full"));
    // A server that stops answering ends the connection within seconds, not after the system's hours.
    for (const char* timeout : {"connect_timeout=", "keepalives=1", "keepalives_idle=",
                                "keepalives_interval=", "keepalives_count=", "tcp_user_timeout="}) {
        // Only the presence of each timeout key is checked, not its value.
        EXPECT_THAT(options.toStdString(), HasSubstr(timeout));
    }

    // An admin's string asking for less is overruled, since libpq takes the last value of a key.
    SharedRecordConfig from_string;
    from_string.enabled = true;
    // A raw connection string is taken as given. The check expects verify-full appended after the
    // admin's own sslmode.
    from_string.connection = QStringLiteral("host=db.praxis.lan dbname=klangor sslmode=disable");
    EXPECT_THAT(shared_record_connect_options(from_string).toStdString(),
                EndsWith("sslmode=disable;sslmode=verify-full"));

    // A quote in a field stays inside its value.
    SharedRecordConfig quoted =
        fields(QStringLiteral("db"), SharedRecordConfig::Tls::verify_full, "a' host=evil");
    // The quote is escaped with a backslash inside the single quotes, so " host=evil" stays part
    // of the database name instead of becoming a key.
    EXPECT_THAT(shared_record_connect_options(quoted).toStdString(), HasSubstr("dbname='a\\' host=evil'"));
}

// The base fixture points the system scope at a temporary folder and unsets the variable, so these
// tests never read or write the machine's settings.
class SharedRecordSourcesTest : public klangor::testing::SharedRecordSettingsTest {
protected:
    // QSettings writes its changes when the object is destroyed at the end of this function, so
    // the file exists before the next load.
    void write_system_file() {
        QSettings system(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("klangor"),
                         QStringLiteral("gemeinsamer-verlauf"));
        system.setValue(QStringLiteral("enabled"), true);
        system.setValue(QStringLiteral("connection"), QStringLiteral("service=klangor"));
    }
};

// Sources are added one by one and none is removed. Each load therefore shows the next
// higher-ranked source: none, dialog, system file, variable.
TEST_F(SharedRecordSourcesTest, TheVariableWinsOverTheSystemFileWhichWinsOverTheDialog) {
    EXPECT_EQ(load_shared_record_config(record_path()).source, SharedRecordConfig::Source::none);

    SharedRecordConfig dialog = fields(QStringLiteral("db.praxis.lan"), SharedRecordConfig::Tls::verify_full);
    dialog.source = SharedRecordConfig::Source::dialog;
    ASSERT_TRUE(save_dialog_config(shared_record_settings_path(record_path()), dialog).isEmpty());
    // The whole config round-trips through the dialog file and compares equal, including its
    // source.
    EXPECT_EQ(load_shared_record_config(record_path()), dialog);

    write_system_file();
    const SharedRecordConfig system = load_shared_record_config(record_path());
    EXPECT_EQ(system.source, SharedRecordConfig::Source::system_file);
    EXPECT_EQ(system.connection, QStringLiteral("service=klangor"));

    ::setenv(k_shared_record_variable, "host=10.0.0.5 dbname=klangor user=pc7", 1);
    const SharedRecordConfig variable = load_shared_record_config(record_path());
    EXPECT_EQ(variable.source, SharedRecordConfig::Source::environment);
    EXPECT_TRUE(variable.enabled);
    EXPECT_EQ(variable.connection, QStringLiteral("host=10.0.0.5 dbname=klangor user=pc7"));

    ::setenv(k_shared_record_variable, "aus", 1);
    EXPECT_FALSE(load_shared_record_config(record_path()).enabled);
}

TEST_F(SharedRecordSourcesTest, TheDialogsFileIsPrivateAndHoldsNoPassword) {
    const QString settings = shared_record_settings_path(record_path());
    // The settings file is derived from the record path and lies in the same folder.
    EXPECT_EQ(QFileInfo(settings).dir(), QFileInfo(record_path()).dir());
    SharedRecordConfig config = fields(QStringLiteral("db.praxis.lan"), SharedRecordConfig::Tls::verify_full);
    ASSERT_TRUE(save_dialog_config(settings, config).isEmpty());
    config.port = 6543; // written twice: a replaced file must stay private too
    ASSERT_TRUE(save_dialog_config(settings, config).isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &info), 0);
    // Masking with 0777 keeps the permission bits; 0600 means only the owner may read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw file text is searched, not the parsed settings.
    EXPECT_THAT(file.readAll().toStdString(), Not(HasSubstr("password")));
    // Reading back shows the port from the second save.
    EXPECT_EQ(load_dialog_config(settings).port, 6543);
}

TEST(SyncStatusTextTest, SaysWhatTheAdultNeedsToKnow) {
    // Off gives an empty text. Waiting chooses singular for 1 and plural otherwise. Unreachable
    // and refused show the same text, and the refusal detail is not part of it.
    const std::pair<SyncStatus, const char*> cases[] = {
        {{State::off, 0, {}}, ""},
        {{State::current, 0, {}}, "gemeinsam, aktuell"},
        {{State::waiting, 12, {}}, "gemeinsam, 12 Einträge warten"},
        {{State::waiting, 1, {}}, "gemeinsam, 1 Eintrag wartet"},
        {{State::unreachable, 40, {}}, "Server nicht erreichbar – wird später übertragen"},
        {{State::refused, 3, QStringLiteral("Anmeldung abgelehnt")},
         "Server nicht erreichbar – wird später übertragen"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(sync_status_text(status), QString::fromUtf8(text));
    }
}

// Without a SQLSTATE (no connection came about): libpq's and the server's messages in English and, on
// a German system, in German.
TEST(SyncFailureTest, ServerMessagesInEitherLanguageAreSorted) {
    struct Case {
        const char* message;
        bool reachable;
        const char* notice;
    };
    // Each message is expected as both English and German wording. Failures where the server
    // answered (TLS, certificate, login, database) count as refused; the rest count as
    // unreachable.
    const Case cases[] = {
        {"connection to server at \"127.0.0.1\", port 5 failed: server does not support SSL, but SSL was "
         "required",
         true, "keine verschlüsselte Verbindung"},
        {"Server unterstützt kein SSL, aber SSL wurde verlangt", true, "keine verschlüsselte Verbindung"},
        {"server certificate for \"db\" does not match host name \"10.0.0.5\"", true, "Zertifikat"},
        {"Root-Zertifikat-Datei »/x« existiert nicht", true, "Zertifikat"},
        {"FATAL:  password authentication failed for user \"pc1\"", true, "Anmeldung abgelehnt"},
        {"FATAL:  Passwort-Authentifizierung für Benutzer »pc1« fehlgeschlagen", true, "Anmeldung abgelehnt"},
        {"fe_sendauth: no password supplied", true, "Anmeldung abgelehnt"},
        {"FATAL:  database \"klangr\" does not exist", true, "Datenbank gibt es"},
        {"FATAL:  Datenbank »klangr« existiert nicht", true, "Datenbank gibt es"},
        {"could not connect to server: Connection refused", false, "nicht erreichbar"},
        {"timeout expired", false, "nicht erreichbar"},
        {"server closed the connection unexpectedly", false, "nicht erreichbar"},
    };
    for (const Case& c : cases) {
        // An empty SQLSTATE and a default config: only the message text can decide.
        const SyncFailure failure = classify_sync_failure(QString(), QString::fromUtf8(c.message), {});
        EXPECT_EQ(failure.state, c.reachable ? SyncStatus::State::refused : SyncStatus::State::unreachable)
            << c.message;
        EXPECT_THAT(failure.notice.toStdString(), HasSubstr(c.notice)) << c.message;
    }
}

// Where the server answered, its SQLSTATE decides, whatever language its words are in; the words only
// tell apart what one code covers (a refused login).
TEST(SyncFailureTest, TheServersSqlstateDecides) {
    using State = SyncStatus::State;
    struct Case {
        const char* sqlstate;
        const char* message;
        State state;
        const char* notice;
    };
    // Codes of classes 28, 3D, 42, 23, 3F and 25 count as refused. Under 28000 the words choose
    // between the pg_hba, role and generic notices. Codes 57014, 53100, 53300, 08006, 57P01,
    // 57P03, 40001 and 40P01 count as unreachable, so they are retried.
    const Case cases[] = {
        {"28P01", "FATAL:  Passwort-Authentifizierung fehlgeschlagen", State::refused, "Anmeldung abgelehnt"},
        {"28000", "FATAL:  no pg_hba.conf entry for host \"10.0.0.7\"", State::refused, "pg_hba.conf"},
        {"28000", "FATAL:  role \"pc9\" does not exist", State::refused, "gibt es auf dem Server nicht"},
        {"28000", "FATAL:  ein unbekannter Grund", State::refused, "Anmeldung abgelehnt"},
        {"3D000", "FATAL:  base de données inconnue", State::refused, "Datenbank gibt es"},
        {"42501", "ERROR:  Zugriff verweigert für Tabelle attempts", State::refused, "Rolle klangor_program"},
        // Not the words: a "permission" in a message of another kind decides nothing.
        {"23505", "ERROR:  duplicate key value; permission denied", State::refused,
         "abgelehnt: ERROR:  duplicate key value"},
        {"42P01", "ERROR:  relation \"klangor.schema_version\" does not exist", State::refused,
         "klangor-server.sql"},
        {"3F000", "ERROR:  schema \"klangor\" does not exist", State::refused, "klangor-server.sql"},
        {"25006", "ERROR:  cannot execute INSERT in a read-only transaction", State::refused, "Standby"},
        {"57014", "ERROR:  canceling statement due to statement timeout", State::unreachable,
         "zu lange nicht geantwortet"},
        {"53100", "ERROR:  could not extend file: No space left on device", State::unreachable,
         "keinen Platz mehr"},
        {"53300", "FATAL:  sorry, too many clients already", State::unreachable, "ausgelastet"},
        {"08006", "server closed the connection unexpectedly", State::unreachable, "nicht erreichbar"},
        {"57P01", "FATAL:  terminating connection due to administrator command", State::unreachable,
         "nicht erreichbar"},
        {"57P03", "FATAL:  the database system is starting up", State::unreachable, "nicht erreichbar"},
        {"40001", "ERROR:  could not serialize access", State::unreachable, "nicht erreichbar"},
        {"40P01", "ERROR:  deadlock detected", State::unreachable, "nicht erreichbar"},
    };
    // Only the user is set; the other fields keep their defaults.
    SharedRecordConfig config;
    config.user = QStringLiteral("pc9");
    for (const Case& c : cases) {
        const SyncFailure failure =
            classify_sync_failure(QLatin1String(c.sqlstate), QString::fromUtf8(c.message), config);
        EXPECT_EQ(failure.state, c.state) << c.sqlstate << " " << c.message;
        EXPECT_THAT(failure.notice.toStdString(), HasSubstr(c.notice)) << c.sqlstate << " " << c.message;
    }
}

TEST(SyncRetryTest, BacksOffFromSecondsToAFewMinutes) {
    // The delay starts at 5 s and doubles: 1→5, 2→10, 3→20, 6→5·2⁵=160. At 7 failures doubling
    // would give 320, which is capped at 300, and 50 failures still give 300.
    const std::pair<int, int> cases[] = {{1, 5}, {2, 10}, {3, 20}, {6, 160}, {7, 300}, {50, 300}};
    for (const auto& [failures, seconds] : cases) {
        EXPECT_EQ(sync_retry_delay(failures).count(), seconds) << failures;
    }
}

} // namespace
} // namespace klangor
