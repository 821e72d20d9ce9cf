/*
 * Keeps this computer's SQLite record and a shared PostgreSQL record in step, one round at a time.
 * sync_once opens a named local connection and a named server connection, which stays open across
 * rounds until a failure drops it. run_round then runs a fixed order: give rows UUIDs, exchange
 * erasures, send children, sessions and attempts, then pull children, sessions and attempts page
 * by page. Every step commits its own short transactions and signals failure by throwing a
 * Failure, which run_round turns into a status through classify_sync_failure. Local rows are
 * flagged shared only after the server has committed them, and each pulled page commits together
 * with its pull mark.
 */
#include "record/record_sync.h"

#include "record/sync_columns.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace klangor {
namespace {

// The server schema this program writes; data/postgresql/klangor-server.sql creates it.
constexpr int k_server_schema_version = 1;
// Rows per pull query: enough to be quick, few enough that one local transaction stays short.
constexpr int k_pull_rows = 1000;

// The default notice of unreachable(), used whenever no more specific reason is known; it tells
// the user that nothing is lost while the server is away.
const QString k_unreachable_notice =
    QStringLiteral("Der Server des gemeinsamen Verlaufs ist nicht erreichbar. Alles wird hier gespeichert "
                   "und später übertragen.");

// A version-4 UUID made by SQLite, for rows that some other writer left without one.
constexpr const char* k_sql_uuid =
    "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' "
    "|| substr('89ab', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' "
    "|| hex(randomblob(6)))";

// Case-insensitive substring test against each part, so one call covers the English and the German
// form of a server or libpq message; an empty list gives false.
bool contains_any(const QString& text, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const char* part) {
        return text.contains(QString::fromUtf8(part), Qt::CaseInsensitive);
    });
}

// A null input stays null but becomes a null of type double, and any other value is converted to
// double, so the bound value's type follows the column rather than whatever type the query
// reported.
QVariant nullable_double(const QVariant& value) {
    return value.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(value.toDouble());
}

// The same for 64-bit integers; used for ended_ms, which stays NULL while a session is still
// running.
QVariant nullable_int64(const QVariant& value) {
    return value.isNull() ? QVariant(QMetaType::fromType<qint64>()) : QVariant(value.toLongLong());
}

// Latin-1 over the view's explicit size, since a string_view need not end in a null character.
QString sql_text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A pulled row holds the server's transaction and sequence number first, then the table's columns in
// the order of its list.
constexpr int k_pulled_first = 2;

// Joins every column's pulled_as expression with ", "; three columns a, b and c give "a, b, c",
// which pull() places right after tx and seq in its SELECT.
template <std::size_t N> QString pulled_list(const std::array<SyncColumn, N>& columns) {
    QStringList list;
    for (const SyncColumn& column : columns) {
        list.append(sql_text(column.pulled_as));
    }
    return list.join(QStringLiteral(", "));
}

// Column `index` of a pulled row.
QVariant pulled(const QSqlQuery& row, int index) {
    // Index 0 reads the row's value at position 2, past the transaction and sequence number.
    return row.value(k_pulled_first + index);
}

// Only nullable_real columns are rewritten through nullable_double; every other value passes
// unchanged.
QVariant carried(const SyncColumn& column, const QVariant& value) {
    return column.carried == SyncCarried::nullable_real ? nullable_double(value) : value;
}

// Prefers the database's own wording, which the classifiers match against; falls back to Qt's
// combined text when the driver gave none.
QString error_text(const QSqlError& error) {
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// A null driver counts as not the server, so its failure is treated as local.
bool is_server(const QSqlDriver* driver) {
    return driver != nullptr && driver->dbmsType() == QSqlDriver::PostgreSQL;
}

// A failed statement: its error, for the round's status. `sqlstate` only from the server: SQLite's error
// codes are numbers of its own.
struct Failure {
    QString message;
    QString sqlstate;
    // True for a failure on the SQLite connection; run_round then reports a busy local record
    // instead of classifying the error as the server's.
    bool local = false;
};

// The SQLSTATE is kept only for the PostgreSQL driver, and local is simply its inverse.
Failure failure_of(const QSqlError& error, const QSqlDriver* driver) {
    const bool server = is_server(driver);
    return {error_text(error), server ? error.nativeErrorCode() : QString(), !server};
}

// Throws instead of returning false, so any step of a round unwinds straight to run_round's catch
// and every open Transaction on the way rolls back.
void exec_or_throw(QSqlQuery& query) {
    if (!query.exec()) {
        throw failure_of(query.lastError(), query.driver());
    }
}

void exec_or_throw(QSqlQuery& query, const QString& sql) {
    if (!query.exec(sql)) {
        throw failure_of(query.lastError(), query.driver());
    }
}

// Throws when no transaction can be started, e.g. a connection that has gone away.
void begin(QSqlDatabase& db) {
    if (!db.transaction()) {
        throw failure_of(db.lastError(), db.driver());
    }
}

void commit(QSqlDatabase& db) {
    if (!db.commit()) {
        // The error is read before the rollback, so the failure that is thrown describes the
        // commit and not the rollback.
        const Failure failure = failure_of(db.lastError(), db.driver());
        db.rollback();
        throw failure;
    }
}

// The socket under Qt's PostgreSQL connection; -1 if there is none.
std::intptr_t socket_of(const QSqlDatabase& db) {
    // Qt's driver handle is a QVariant that wraps the native connection pointer.
    const QVariant handle = db.driver()->handle();
    // Qt names the type by libpq's struct tag.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0)) {
        // Anything other than a libpq connection pointer, or no handle at all, means there is no
        // socket to report.
        return -1;
    }
    // The variant stores the PGconn pointer itself, so its data is read as a pointer to that
    // pointer.
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    // PQsocket also gives -1 when libpq currently holds no open server connection.
    return connection == nullptr ? -1 : PQsocket(connection);
}

// A transaction that rolls back unless committed, so a failure half-way leaves nothing behind.
class Transaction {
public:
    // begin throws when the transaction cannot start; the object then never exists, so no
    // destructor tries to roll back a transaction that was never opened.
    explicit Transaction(QSqlDatabase db) : db_(std::move(db)) { begin(db_); }
    // Runs during stack unwinding when a step throws, so a half-written transaction is rolled back
    // before run_round's catch sees the Failure.
    ~Transaction() {
        if (!done_) {
            db_.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // done_ is set only after the commit succeeds; a failed commit throws first and leaves it
    // false.
    void commit() {
        klangor::commit(db_);
        done_ = true;
    }

private:
    // A QSqlDatabase handle to the same named connection the caller uses, not a separate
    // connection.
    QSqlDatabase db_;
    bool done_ = false;
};

// Where the last pull of a server table stopped: the transaction that wrote a row, and the row.
struct PullMark {
    // A zero mark, from a table never pulled before, lets the first pull start at the server's
    // earliest rows.
    qint64 tx = 0;
    qint64 seq = 0;
};

// A missing row yields the zero mark, so the first pull of a table starts at the beginning.
PullMark read_mark(QSqlDatabase& local, const QString& source) {
    QSqlQuery query(local);
    query.prepare(QStringLiteral("SELECT tx, seq FROM pull_marks WHERE source = ?"));
    query.addBindValue(source);
    exec_or_throw(query);
    return query.next() ? PullMark{query.value(0).toLongLong(), query.value(1).toLongLong()} : PullMark{};
}

void write_mark(QSqlQuery& query, const QString& source, const PullMark& mark) {
    // INSERT OR REPLACE keeps a single row per source; it runs on the page's write query, inside
    // that page's transaction.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO pull_marks (source, tx, seq) VALUES (?, ?, ?)"));
    query.addBindValue(source);
    query.addBindValue(mark.tx);
    query.addBindValue(mark.seq);
    exec_or_throw(query);
}

// Copies the journal into the file now, on this thread, so the program's own next commit does not have
// to; PASSIVE never waits for anybody.
void checkpoint(QSqlDatabase& local) {
    QSqlQuery query(local);
    // The result is ignored: a checkpoint that does not happen only leaves the copying to a later
    // commit.
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

} // namespace

// off gives an empty text; waiting uses the singular for one entry, so a waiting count of 3 reads
// "gemeinsam, 3 Einträge warten".
QString sync_status_text(const SyncStatus& status) {
    switch (status.state) {
    case SyncStatus::State::off:
        return {};
    case SyncStatus::State::current:
        return QStringLiteral("gemeinsam, aktuell");
    case SyncStatus::State::waiting:
        return status.waiting == 1 ? QStringLiteral("gemeinsam, 1 Eintrag wartet")
                                   : QStringLiteral("gemeinsam, %1 Einträge warten").arg(status.waiting);
    case SyncStatus::State::unreachable:
    case SyncStatus::State::refused:
        break;
    }
    // Shared by unreachable and refused, and reached by any state the switch does not return for.
    return QStringLiteral("Server nicht erreichbar – wird später übertragen");
}

namespace {

QString who_of(const SharedRecordConfig& config) {
    // An empty user name is shown by a fixed phrase instead, so the notices never show an empty
    // name.
    return config.user.isEmpty() ? QStringLiteral("dieses Computers") : config.user;
}

// Like the builders below, returns the refused state with a German notice the adult can act on;
// refused, unlike unreachable, needs someone to change a setting.
SyncFailure login_refused(const SharedRecordConfig& config) {
    return {SyncStatus::State::refused,
            QStringLiteral("Der Server hat die Anmeldung abgelehnt (Benutzer „%1“). Bitte das Passwort in "
                           "~/.pgpass oder den Dienst in pg_service.conf prüfen.")
                .arg(who_of(config))};
}

SyncFailure no_such_database() {
    return {
        SyncStatus::State::refused,
        QStringLiteral("Die Datenbank gibt es auf dem Server nicht. Bitte den Namen der Datenbank prüfen.")};
}

SyncFailure no_such_user(const SharedRecordConfig& config) {
    return {SyncStatus::State::refused,
            QStringLiteral("Den Benutzer „%1“ gibt es auf dem Server nicht.").arg(who_of(config))};
}

SyncFailure not_allowed(const SharedRecordConfig& config) {
    return {SyncStatus::State::refused,
            QStringLiteral("Der Benutzer „%1“ darf den gemeinsamen Verlauf nicht schreiben. Er braucht die "
                           "Rolle klangor_program.")
                .arg(who_of(config))};
}

SyncFailure computer_not_admitted() {
    return {SyncStatus::State::refused,
            QStringLiteral("Der Server lässt diesen Computer nicht zu (pg_hba.conf).")};
}

SyncFailure schema_missing() {
    return {SyncStatus::State::refused,
            QStringLiteral("Auf dem Server fehlt der gemeinsame Verlauf von KLANGOR. Die Datei "
                           "klangor-server.sql richtet ihn ein (siehe Anleitung).")};
}

SyncFailure no_tls() {
    return {SyncStatus::State::refused,
            QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (TLS) an. Ohne TLS überträgt "
                           "KLANGOR keine Daten; bitte TLS auf dem Server einrichten.")};
}

// The state under which rows simply keep waiting here; callers pass a more specific notice where
// they know the cause.
SyncFailure unreachable(const QString& notice = k_unreachable_notice) {
    return {SyncStatus::State::unreachable, notice};
}

// Needs both halves, e.g. 'role "anna" does not exist', so a message that only names a role is not
// taken for a missing user.
bool role_missing(const QString& message) {
    return contains_any(message, {"role \"", "Rolle »"}) &&
           contains_any(message, {"does not exist", "existiert nicht"});
}

bool hba_refused(const QString& message) {
    return contains_any(message, {"no pg_hba.conf entry", "kein pg_hba.conf-Eintrag"});
}

// The server's own code for what went wrong: the same in every language and every version.
std::optional<SyncFailure> classify_sqlstate(const QString& sqlstate, const QString& message,
                                             const SharedRecordConfig& config) {
    // A SQLSTATE is always five characters; an empty code, as SQLite failures and failed
    // connections give, falls back to the message text.
    if (sqlstate.size() != 5) {
        return std::nullopt;
    }
    // The first two characters are the SQLSTATE class, which groups related errors.
    const QStringView kind = QStringView(sqlstate).left(2);
    // Class 28 is invalid authorization.
    if (kind == u"28") {
        // One class for every refused login; which of them it was, only the words tell.
        if (hba_refused(message)) {
            return computer_not_admitted();
        }
        return role_missing(message) ? no_such_user(config) : login_refused(config);
    }
    // 3D000 is invalid catalog name: the database named in the connection does not exist.
    if (sqlstate == u"3D000") {
        return no_such_database();
    }
    // 42501 is insufficient privilege.
    if (sqlstate == u"42501") {
        return not_allowed(config);
    }
    // An invalid schema name, an undefined table or an undefined function all mean the server's
    // klangor schema is not set up.
    if (sqlstate == u"3F000" || sqlstate == u"42P01" || sqlstate == u"42883") {
        return schema_missing();
    }
    // 25006 is a read-only SQL transaction, as a standby server answers to writes.
    if (sqlstate == u"25006") {
        return SyncFailure{SyncStatus::State::refused,
                           QStringLiteral("Der Server nimmt gerade nur Lesezugriffe an (ein Standby-Server). "
                                          "Bitte den Hauptserver eintragen.")};
    }
    // 57014 is a cancelled query, which is what statement_timeout set in connect_server produces.
    if (sqlstate == u"57014") {
        return unreachable(
            QStringLiteral("Der Server des gemeinsamen Verlaufs hat zu lange nicht geantwortet. "
                           "Alles wird hier gespeichert und später übertragen."));
    }
    // Class 53 is insufficient resources, such as too many connections or a full disk.
    if (kind == u"53") {
        return unreachable(
            QStringLiteral("Der Server des gemeinsamen Verlaufs ist ausgelastet oder hat keinen "
                           "Platz mehr. Alles wird hier gespeichert und später übertragen."));
    }
    // The connection broke, the server shuts down or starts up, or it gave way to another transaction:
    // all of it passes.
    if (kind == u"08" || kind == u"40" || sqlstate.startsWith(QLatin1String("57P")) || sqlstate == u"55P03") {
        return unreachable();
    }
    // Any other five-character code is refused, with the server's own trimmed message in the
    // notice.
    return SyncFailure{SyncStatus::State::refused,
                       QStringLiteral("Der Server hat die Übertragung abgelehnt: %1").arg(message.trimmed())};
}

// Without a code: libpq's own messages and a refused connection's, in English or German.
SyncFailure classify_text(const QString& message, const SharedRecordConfig& config) {
    // Checked in order and the first match wins: a server without TLS is told apart before the
    // broader certificate and SSL errors.
    if (contains_any(message, {"does not support SSL", "unterstützt kein SSL"})) {
        return no_tls();
    }
    if (contains_any(message, {"certificate", "Zertifikat", "SSL error", "SSL-Fehler"})) {
        return {SyncStatus::State::refused,
                QStringLiteral("Das Zertifikat des Servers konnte nicht geprüft werden oder passt nicht zum "
                               "Servernamen. Bitte das CA-Zertifikat (sslrootcert) prüfen.")};
    }
    // Authentication words are matched before database and role names, so a message that mentions
    // both ends as a refused login.
    if (contains_any(message,
                     {"password authentication failed", "Passwort-Authentifizierung", "no password supplied",
                      "kein Passwort angegeben", "authentication failed", "Authentifizierung"})) {
        return login_refused(config);
    }
    if (contains_any(message, {"database \"", "Datenbank »"}) &&
        contains_any(message, {"does not exist", "existiert nicht"})) {
        return no_such_database();
    }
    if (role_missing(message)) {
        return no_such_user(config);
    }
    if (contains_any(message, {"permission denied", "keine Berechtigung", "Zugriff verweigert"})) {
        return not_allowed(config);
    }
    if (hba_refused(message)) {
        return computer_not_admitted();
    }
    // Anything unrecognised counts as unreachable, so the rows keep waiting instead of the round
    // being reported as refused.
    return unreachable();
}

} // namespace

SyncFailure classify_sync_failure(const QString& sqlstate, const QString& message,
                                  const SharedRecordConfig& config) {
    // The code is tried first because it does not depend on the server's language; only without a
    // usable code are the words matched.
    if (auto sorted = classify_sqlstate(sqlstate.trimmed(), message, config)) {
        return *sorted;
    }
    return classify_text(message, config);
}

// The two connections used by one round, and the counts and status that round gathers.
struct RecordSync::Round {
    QSqlDatabase local;
    QSqlDatabase server;
    Result result;
};

// Both connection names carry this object's address, so two RecordSync objects in one process
// never share a Qt connection.
RecordSync::RecordSync(QString record_path, SharedRecordConfig config, Hooks hooks)
    : record_path_(std::move(record_path)), config_(std::move(config)), hooks_(std::move(hooks)),
      local_name_(QStringLiteral("klangor-sync-local-%1").arg(reinterpret_cast<quintptr>(this))),
      server_name_(QStringLiteral("klangor-sync-server-%1").arg(reinterpret_cast<quintptr>(this))) {}

// drop_server first tells the hook that the socket is gone; then both named connections are closed
// and unregistered.
RecordSync::~RecordSync() {
    drop_server();
    for (const QString& name : {local_name_, server_name_}) {
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
}

// When the connection name already exists, its open state is returned without another attempt to
// open it.
bool RecordSync::open_local() {
    if (QSqlDatabase::contains(local_name_)) {
        return QSqlDatabase::database(local_name_, false).isOpen();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), local_name_);
    db.setDatabaseName(record_path_);
    // The program's own writes come first: they wait at most this long for a round's short transaction.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    // A file that cannot be opened leaves the connection name registered but closed.
    if (!db.open()) {
        return false;
    }
    QSqlQuery query(db);
    // The sync's own commits need not reach the disk at once: one lost in a power cut only means its rows
    // are sent or pulled again, which changes nothing. So they hold the program's write lock only briefly.
    // Only a record that already has the UUIDs; the program brings its file up to date before this runs.
    return query.exec(QStringLiteral("PRAGMA foreign_keys = ON")) &&
           query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")) &&
           query.exec(QStringLiteral("PRAGMA user_version")) && query.next() && query.value(0).toInt() >= 3;
}

// The hook is optional; without one the socket is not reported anywhere.
void RecordSync::report_socket(std::intptr_t socket) const {
    if (hooks_.server_socket) {
        hooks_.server_socket(socket);
    }
}

// The hook hears -1 before the connection closes, and only when it was open, so whoever watches
// the socket can stop first.
void RecordSync::drop_server() {
    if (QSqlDatabase::contains(server_name_)) {
        QSqlDatabase db = QSqlDatabase::database(server_name_, false);
        if (db.isOpen()) {
            report_socket(-1);
            db.close();
        }
    }
    // Cleared in every case, so the next connect_server goes through every check again.
    server_open_ = false;
}

// Returns at once while a checked connection is cached; otherwise checks the settings, opens, sets
// the statement timeout, insists on TLS and checks the server's schema version, in that order.
bool RecordSync::connect_server(SyncStatus* status) {
    if (server_open_) {
        return true;
    }
    const QString problem = shared_record_config_problem(config_);
    // A settings problem is refused before any connection is tried.
    if (!problem.isEmpty()) {
        *status = {SyncStatus::State::refused, 0, problem};
        return false;
    }
    // The QPSQL connection is added once and reused by later attempts; only its options and open
    // state change.
    if (!QSqlDatabase::contains(server_name_)) {
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), server_name_);
    }
    QSqlDatabase db = QSqlDatabase::database(server_name_, false);
    // Invalid when Qt cannot load its PostgreSQL driver.
    if (!db.isValid()) {
        *status = {SyncStatus::State::refused, 0,
                   QStringLiteral("Qt-Treiber für PostgreSQL fehlt (Paket libqt6sql6-psql).")};
        return false;
    }
    db.setConnectOptions(shared_record_connect_options(config_));
    // The waiting count stays 0 here; sync_once fills it in afterwards.
    auto refuse = [&](const SyncFailure& failure) {
        *status = {failure.state, 0, failure.notice};
        drop_server();
        return false;
    };
    auto failed = [&](const QSqlError& error) {
        // Passes both the native code and the text, since a failed statement carries a SQLSTATE
        // while a failed open does not.
        return refuse(classify_sync_failure(error.nativeErrorCode(), error_text(error), config_));
    };
    if (!db.open()) {
        // Qt gives no SQLSTATE for a connection that did not come about; the words have to do.
        return failed(db.lastError());
    }
    // Reported right after the open, so the hook sees the socket before any statement runs on it.
    report_socket(socket_of(db));
    QSqlQuery query(db);
    // The server gives up a statement that takes too long, instead of leaving the round waiting; set here
    // rather than in the connection's options, which an admin's connection string may set for itself.
    if (!query.exec(QStringLiteral("SET statement_timeout = %1").arg(k_statement_timeout_ms))) {
        return failed(query.lastError());
    }
    // The connection string may name a host through a service file; what counts is how it connected.
    if (!query.exec(
            QStringLiteral("SELECT inet_server_addr() IS NULL OR COALESCE((SELECT ssl FROM pg_stat_ssl"
                           " WHERE pid = pg_backend_pid()), false)")) ||
        !query.next()) {
        return failed(query.lastError());
    }
    // False means a TCP connection without SSL; inet_server_addr is NULL on a Unix-domain socket,
    // which therefore counts as acceptable.
    if (!query.value(0).toBool()) {
        return refuse(no_tls());
    }
    // A missing schema_version table fails with 42P01 and is reported as a missing schema.
    if (!query.exec(QStringLiteral("SELECT max(version) FROM klangor.schema_version")) || !query.next()) {
        return failed(query.lastError());
    }
    // Only a newer server schema is refused; an empty table gives NULL, which toInt reads as 0 and
    // lets pass.
    if (query.value(0).toInt() > k_server_schema_version) {
        return refuse({SyncStatus::State::refused,
                       QStringLiteral("Der gemeinsame Verlauf auf dem Server stammt von einer neueren "
                                      "Programmversion. Bitte KLANGOR auf diesem Computer aktualisieren.")});
    }
    // Releases the result set before the connection is kept for the round.
    query.finish();
    // The connection stays cached until drop_server, so later rounds skip every check above.
    server_open_ = true;
    return true;
}

// The sum of unshared children, sessions and attempts plus pending erasures; 2 children, 5
// attempts and 1 erasure give 8. Any failure gives 0.
int RecordSync::waiting_count() {
    if (!open_local()) {
        return 0;
    }
    QSqlQuery query(QSqlDatabase::database(local_name_, false));
    if (!query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM children WHERE shared = 0)"
                                   " + (SELECT COUNT(*) FROM sessions WHERE shared = 0)"
                                   " + (SELECT COUNT(*) FROM attempts WHERE shared = 0)"
                                   " + (SELECT COUNT(*) FROM erasures)")) ||
        !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

RecordSync::Result RecordSync::sync_once() {
    Result result;
    // A disabled shared record returns the default result without touching either database.
    if (!config_.enabled) {
        return result;
    }
    if (!open_local()) {
        result.status = {SyncStatus::State::refused, 0,
                         QStringLiteral("Der Übungsverlauf auf diesem Computer ist nicht verfügbar.")};
        return result;
    }
    // The status is already set by connect_server; only the count of what waits is added.
    if (!connect_server(&result.status)) {
        result.status.waiting = waiting_count();
        return result;
    }
    // Both handles name the connections opened above; the result starts empty and run_round fills
    // it.
    Round round{QSqlDatabase::database(local_name_, false), QSqlDatabase::database(server_name_, false), {}};
    const bool done = run_round(round);
    result = round.result;
    // Any failed round drops the server connection, so the next round reconnects and checks
    // everything again.
    if (!done) {
        drop_server();
    }
    const int waiting = waiting_count();
    // A completed round is current only if nothing waits afterwards; rows written here during the
    // round leave it waiting.
    if (done) {
        result.status = {waiting == 0 ? SyncStatus::State::current : SyncStatus::State::waiting, waiting, {}};
    } else {
        // A failed round keeps run_round's status and adds only the count.
        result.status.waiting = waiting;
    }
    return result;
}

namespace {

// Only rows with a NULL uuid are changed, all three tables in one local transaction, because every
// later step matches rows by uuid.
void give_every_row_a_uuid(QSqlDatabase& local) {
    Transaction transaction(local);
    QSqlQuery query(local);
    for (const char* table : {"children", "sessions", "attempts"}) {
        exec_or_throw(query, QStringLiteral("UPDATE %1 SET uuid = %2 WHERE uuid IS NULL")
                                 .arg(QLatin1String(table), QLatin1String(k_sql_uuid)));
    }
    transaction.commit();
}

// Deletions made here go to the server first, so nothing pulled afterwards can bring the child back.
void send_erasures(QSqlDatabase& local, QSqlDatabase& server) {
    // Read outside any transaction, so the local record is not held while the server works.
    QStringList erased;
    {
        QSqlQuery query(local);
        exec_or_throw(query, QStringLiteral("SELECT uuid FROM erasures"));
        while (query.next()) {
            erased.append(query.value(0).toString());
        }
    }
    // No erasures means no server transaction at all.
    if (erased.isEmpty()) {
        return;
    }
    {
        // All erasures go in one server transaction: if one fails, none is committed and the local
        // list stays whole for the next round.
        Transaction transaction(server);
        QSqlQuery query(server);
        query.prepare(QStringLiteral("SELECT klangor.erase_child(?::uuid)"));
        for (const QString& uuid : erased) {
            query.addBindValue(uuid);
            exec_or_throw(query);
        }
        query.finish();
        transaction.commit();
    }
    // Removed here only after the server committed; a crash in between sends the same erasures
    // again next round.
    Transaction transaction(local);
    QSqlQuery query(local);
    query.prepare(QStringLiteral("DELETE FROM erasures WHERE uuid = ?"));
    for (const QString& uuid : erased) {
        query.addBindValue(uuid);
        exec_or_throw(query);
    }
    transaction.commit();
}

// Pulls a server table's rows written after `source`'s mark, page by page, handing each page to `store`
// inside one local transaction together with the new mark. Rows of transactions still running are left
// for the next round: the mark never passes a row that might still appear below it.
int pull(QSqlDatabase& local, QSqlDatabase& server, const QString& source, const QString& columns,
         const std::function<void(QSqlQuery& row, QSqlQuery& write)>& store) {
    // Counts rows stored over every page of this table.
    int pulled = 0;
    for (;;) {
        // Read again for each page, since the previous page's transaction has just written the new
        // mark.
        PullMark mark = read_mark(local, source);
        QSqlQuery rows(server);
        rows.setForwardOnly(true);
        // (tx, seq) compares as a pair: after a mark of (100, 7), the rows (100, 8) and (101, 1)
        // qualify but (100, 7) does not; ids below the snapshot's xmin belong to finished
        // transactions only.
        rows.prepare(
            QStringLiteral("SELECT tx, seq, %1 FROM klangor.%2 WHERE (tx, seq) > (?::bigint, ?::bigint)"
                           " AND tx < pg_snapshot_xmin(pg_current_snapshot())::text::bigint"
                           " ORDER BY tx, seq LIMIT %3")
                .arg(columns, source)
                .arg(k_pull_rows));
        rows.addBindValue(mark.tx);
        rows.addBindValue(mark.seq);
        // The page is fetched before the local transaction opens, so the local write lock is held
        // only while storing.
        exec_or_throw(rows);
        int count = 0;
        // Stores and the new mark commit together, so after a crash the mark is never ahead of the
        // rows it covers.
        Transaction transaction(local);
        QSqlQuery write(local);
        while (rows.next()) {
            store(rows, write);
            mark = {rows.value(0).toLongLong(), rows.value(1).toLongLong()};
            ++count;
        }
        // An empty page writes no mark, so the stored mark keeps its last value.
        if (count > 0) {
            write_mark(write, source, mark);
        }
        write.finish();
        transaction.commit();
        if (count > 0) {
            // Checkpointed only after a page that wrote something.
            checkpoint(local);
        }
        pulled += count;
        // A full page means more may follow: 2500 rows come as pages of 1000, 1000 and 500 and
        // return 2500; exactly 1000 costs one more, empty, query.
        if (count < k_pull_rows) {
            return pulled;
        }
    }
}

// Works because open_local turned foreign keys on and the schema deletes sessions and attempts
// with their child.
int pull_erasures(QSqlDatabase& local, QSqlDatabase& server) {
    return pull(local, server, QStringLiteral("erased_children"), pulled_list(k_erased_child_columns),
                [](QSqlQuery& row, QSqlQuery& write) {
                    // The child goes with its sessions and attempts, also those made here meanwhile.
                    write.prepare(QStringLiteral("DELETE FROM children WHERE uuid = ?"));
                    write.addBindValue(
                        pulled(row, sync_column_index(k_erased_child_columns, "id")).toString());
                    exec_or_throw(write);
                });
}

// A snapshot of one unshared child, taken before the server transaction.
struct LocalChild {
    qint64 id = 0;
    QString uuid;
    QString name;
    qint64 created_ms = 0;
};

// Children are one per name in the practice: a child new here that the server knows by name takes the
// server's UUID, so every computer's sessions of that child meet under one id.
void send_children(QSqlDatabase& local, QSqlDatabase& server) {
    std::vector<LocalChild> children;
    {
        QSqlQuery query(local);
        exec_or_throw(query,
                      QStringLiteral("SELECT id, uuid, name, created_ms FROM children WHERE shared = 0"));
        while (query.next()) {
            children.push_back({query.value(0).toLongLong(), query.value(1).toString(),
                                query.value(2).toString(), query.value(3).toLongLong()});
        }
    }
    if (children.empty()) {
        return;
    }
    std::vector<std::pair<qint64, QString>> server_ids; // local id, the server's UUID or empty if erased
    {
        Transaction transaction(server);
        // Skips a child the server has erased, and DO NOTHING without a conflict target skips one
        // that collides on any unique constraint, such as its id.
        QSqlQuery insert(server);
        insert.prepare(QStringLiteral("INSERT INTO klangor.children (id, name, created_ms)"
                                      " SELECT ?::uuid, ?::text, ?::bigint WHERE NOT EXISTS"
                                      " (SELECT 1 FROM klangor.erased_children WHERE id = ?::uuid)"
                                      " ON CONFLICT DO NOTHING"));
        QSqlQuery find(server);
        // Run after the insert, so it finds the server's id whether this insert made it or a child
        // of that name already existed; empty when the child was erased.
        find.prepare(QStringLiteral("SELECT id::text FROM klangor.children WHERE name = ?::text"));
        for (const LocalChild& child : children) {
            insert.addBindValue(child.uuid);
            insert.addBindValue(child.name);
            insert.addBindValue(child.created_ms);
            insert.addBindValue(child.uuid);
            exec_or_throw(insert);
            find.addBindValue(child.name);
            exec_or_throw(find);
            server_ids.emplace_back(child.id, find.next() ? find.value(0).toString() : QString());
            // Releases the result so the prepared query can run again for the next child.
            find.finish();
        }
        insert.finish();
        transaction.commit();
    }
    // Sessions refer to the child by its local integer id, so they follow the new uuid without
    // change.
    Transaction transaction(local);
    QSqlQuery query(local);
    for (const auto& [id, uuid] : server_ids) {
        if (uuid.isEmpty()) {
            continue; // erased on the server; the erasure pull removes it here
        }
        query.prepare(QStringLiteral("UPDATE children SET uuid = ?, shared = 1 WHERE id = ?"));
        query.addBindValue(uuid);
        query.addBindValue(id);
        exec_or_throw(query);
    }
    transaction.commit();
}

// Only sessions of shared children, because the server insert finds the child by uuid;
// send_children ran just before, so a new child's sessions go in the same round.
void send_sessions(QSqlDatabase& local, QSqlDatabase& server) {
    struct Row {
        QString uuid;
        QString child_uuid;
        int program = 1;
        // Values as read here, kept until the local marking after the server commit.
        qint64 started_ms = 0;
        QVariant ended_ms;
    };
    std::vector<Row> rows;
    {
        QSqlQuery query(local);
        exec_or_throw(
            query, QStringLiteral("SELECT s.uuid, c.uuid, s.program, s.started_ms, s.ended_ms FROM sessions s"
                                  " JOIN children c ON c.id = s.child_id"
                                  " WHERE s.shared = 0 AND c.shared = 1"));
        while (query.next()) {
            rows.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                            query.value(3).toLongLong(), nullable_int64(query.value(4))});
        }
    }
    if (rows.empty()) {
        return;
    }
    {
        // The insert selects from the server's children, so a session whose child is not there
        // inserts nothing and raises no error.
        Transaction transaction(server);
        QSqlQuery insert(server);
        // A session's end arrives later than its start; an end already known is never changed.
        insert.prepare(
            QStringLiteral("INSERT INTO klangor.sessions (id, child_id, program, started_ms, ended_ms)"
                           " SELECT ?::uuid, c.id, ?::smallint, ?::bigint, ?::bigint FROM klangor.children c "
                           "WHERE c.id = ?::uuid"
                           " ON CONFLICT (id) DO UPDATE SET ended_ms = EXCLUDED.ended_ms"
                           " WHERE klangor.sessions.ended_ms IS NULL AND EXCLUDED.ended_ms IS NOT NULL"));
        for (const Row& row : rows) {
            // Bound in placeholder order: the child's uuid comes last because its placeholder is
            // in the WHERE after the selected values.
            insert.addBindValue(row.uuid);
            insert.addBindValue(row.program);
            insert.addBindValue(row.started_ms);
            insert.addBindValue(row.ended_ms);
            insert.addBindValue(row.child_uuid);
            exec_or_throw(insert);
        }
        insert.finish();
        transaction.commit();
    }
    Transaction transaction(local);
    QSqlQuery query(local);
    // Only as sent: a session that ended meanwhile is sent again with its end.
    query.prepare(QStringLiteral("UPDATE sessions SET shared = 1 WHERE uuid = ? AND ended_ms IS ?"));
    // IS rather than =, so a NULL end that was sent matches a NULL end still stored; a session
    // ended since then stays unshared.
    for (const Row& row : rows) {
        query.addBindValue(row.uuid);
        query.addBindValue(row.ended_ms);
        exec_or_throw(query);
    }
    transaction.commit();
}

// Sends `rows` attempts in one statement. A row whose session is gone (its child was erased) is left out
// instead of failing the batch.
QString attempts_insert(int rows) {
    // One cast placeholder, one column name and one selected value per attempt column; flag
    // columns become booleans through <> 0.
    QStringList casts;
    QStringList names;
    QStringList values;
    for (const SyncColumn& column : k_attempt_columns) {
        casts.append(QStringLiteral("?::") + sql_text(column.cast));
        names.append(sql_text(column.name));
        values.append(QStringLiteral("v.") + sql_text(column.name) +
                      (column.flag ? QStringLiteral(" <> 0") : QString()));
    }
    // One placeholder tuple, repeated once per row: 2 rows of 3 columns give (?::a, ?::b, ?::c),
    // (?::a, ?::b, ?::c).
    const QString row = QStringLiteral("(") + casts.join(QStringLiteral(", ")) + QStringLiteral(")");
    QStringList rows_sent;
    rows_sent.reserve(rows);
    for (int n = 0; n < rows; ++n) {
        rows_sent.append(row);
    }
    const QString column_list = names.join(QStringLiteral(", "));
    // The column list names both the target columns and the VALUES alias; ON CONFLICT (id) keeps a
    // single copy when a batch is sent again.
    return QStringLiteral("INSERT INTO klangor.attempts (%1) SELECT %2 FROM (VALUES %3) AS v (%1)"
                          " WHERE EXISTS (SELECT 1 FROM klangor.sessions s WHERE s.id = v.session_id)"
                          " ON CONFLICT (id) DO NOTHING")
        .arg(column_list, values.join(QStringLiteral(", ")), rows_sent.join(QStringLiteral(", ")));
}

// The attempts of shared sessions not sent yet, as this record holds them.
QString attempts_to_send() {
    // Selected in the order of k_attempt_columns, which run_round relies on when it binds the
    // values; the LIMIT caps each batch at k_batch_rows.
    QStringList selected;
    for (const SyncColumn& column : k_attempt_columns) {
        selected.append(sql_text(column.sent_as));
    }
    return QStringLiteral("SELECT %1 FROM attempts a JOIN sessions s ON s.id = a.session_id"
                          " WHERE a.shared = 0 AND s.shared = 1 LIMIT %2")
        .arg(selected.join(QStringLiteral(", ")))
        .arg(RecordSync::k_batch_rows);
}

// Stores a pulled attempt under its session here; the ids are the attempt's and the session's uuid.
QString attempt_to_store() {
    // id and session_id are left out of the column list; the attempt's uuid is bound first and its
    // session's uuid last, around the other values.
    QStringList names;
    QStringList places;
    for (const SyncColumn& column : k_attempt_columns) {
        if (column.name != "id" && column.name != "session_id") {
            names.append(sql_text(column.name));
            places.append(QStringLiteral("?"));
        }
    }
    // A pulled attempt whose session is not here selects no row and stores nothing; one already
    // here is ignored.
    return QStringLiteral("INSERT OR IGNORE INTO attempts (session_id, uuid, %1, shared)"
                          " SELECT id, ?, %2, 1 FROM sessions WHERE uuid = ?")
        .arg(names.join(QStringLiteral(", ")), places.join(QStringLiteral(", ")));
}

// A trivial statement that tells a server which refused rows apart from one that no longer
// answers.
bool server_alive(QSqlDatabase& server) {
    QSqlQuery query(server);
    return query.exec(QStringLiteral("SELECT 1")) && query.next();
}

} // namespace

// Parents go before children in both directions, because each insert finds its parent by uuid, and
// erasures are settled before any child is sent or pulled. Returns true only if every step
// completed.
bool RecordSync::run_round(Round& round) {
    try {
        give_every_row_a_uuid(round.local);
        send_erasures(round.local, round.server);
        round.result.pulled += pull_erasures(round.local, round.server);
        send_children(round.local, round.server);
        send_sessions(round.local, round.server);
        // Repeats until no unsent attempt of a shared session is left; rows marked shared drop out
        // of the next query.
        for (;;) {
            std::vector<std::vector<QVariant>> rows;
            {
                QSqlQuery query(round.local);
                query.setForwardOnly(true);
                exec_or_throw(query, attempts_to_send());
                while (query.next()) {
                    std::vector<QVariant> row;
                    row.reserve(k_attempt_columns.size());
                    // The field counter follows the select order of attempts_to_send.
                    for (int field = 0; const SyncColumn& column : k_attempt_columns) {
                        row.push_back(carried(column, query.value(field++)));
                    }
                    rows.push_back(std::move(row));
                }
            }
            if (rows.empty()) {
                break;
            }
            // The batch number before counting this one, so the hooks see 0 for a round's first
            // batch.
            const int batch = round.result.batches;
            {
                Transaction transaction(round.server);
                QSqlQuery insert(round.server);
                // rows × columns placeholders, bound row by row in the same column order.
                insert.prepare(attempts_insert(static_cast<int>(rows.size())));
                for (const std::vector<QVariant>& row : rows) {
                    for (const QVariant& value : row) {
                        insert.addBindValue(value);
                    }
                }
                exec_or_throw(insert);
                insert.finish();
                // Runs while the server transaction is still open, before its commit.
                if (hooks_.before_commit) {
                    hooks_.before_commit(batch);
                }
                transaction.commit();
            }
            // Runs after the server commit and before the local marking.
            if (hooks_.after_commit) {
                hooks_.after_commit(batch);
            }
            // Marked only now: a crash before this sends the batch again, and the server keeps one copy.
            Transaction transaction(round.local);
            QSqlQuery mark(round.local);
            mark.prepare(QStringLiteral("UPDATE attempts SET shared = 1 WHERE uuid = ?"));
            for (const std::vector<QVariant>& row : rows) {
                // Marked by the value sent as the attempt's id, which is its uuid here.
                mark.addBindValue(row[sync_column_index(k_attempt_columns, "id")]);
                exec_or_throw(mark);
            }
            mark.finish();
            transaction.commit();
            // Checkpoints after each batch so the journal does not grow through a long send.
            checkpoint(round.local);
            ++round.result.batches;
            round.result.sent += static_cast<int>(rows.size());
        }
        // INSERT OR IGNORE skips a child already here by uuid, and also one whose name is taken,
        // since names are unique in the local schema.
        round.result.pulled +=
            pull(round.local, round.server, QStringLiteral("children"), pulled_list(k_child_columns),
                 [](QSqlQuery& row, QSqlQuery& write) {
                     write.prepare(QStringLiteral("INSERT OR IGNORE INTO children"
                                                  " (uuid, name, created_ms, shared)"
                                                  " VALUES (?, ?, ?, 1)"));
                     write.addBindValue(pulled(row, sync_column_index(k_child_columns, "id")).toString());
                     write.addBindValue(pulled(row, sync_column_index(k_child_columns, "name")).toString());
                     write.addBindValue(
                         pulled(row, sync_column_index(k_child_columns, "created_ms")).toLongLong());
                     exec_or_throw(write);
                 });
        // The child is found by uuid; a session whose child is not here selects nothing, and one
        // already here takes the pulled end only while its own end is NULL.
        round.result.pulled += pull(
            round.local, round.server, QStringLiteral("sessions"), pulled_list(k_session_columns),
            [](QSqlQuery& row, QSqlQuery& write) {
                write.prepare(QStringLiteral(
                    "INSERT INTO sessions (child_id, program, started_ms, ended_ms, uuid, shared)"
                    " SELECT id, ?, ?, ?, ?, 1 FROM children WHERE uuid = ?"
                    " ON CONFLICT (uuid) DO UPDATE SET ended_ms = excluded.ended_ms WHERE ended_ms IS NULL"));
                // Bound in placeholder order: program, start, end, the session's uuid, then its
                // child's uuid for the WHERE.
                write.addBindValue(pulled(row, sync_column_index(k_session_columns, "program")).toInt());
                write.addBindValue(
                    pulled(row, sync_column_index(k_session_columns, "started_ms")).toLongLong());
                write.addBindValue(
                    nullable_int64(pulled(row, sync_column_index(k_session_columns, "ended_ms"))));
                write.addBindValue(pulled(row, sync_column_index(k_session_columns, "id")).toString());
                write.addBindValue(pulled(row, sync_column_index(k_session_columns, "child_id")).toString());
                exec_or_throw(write);
            });
        round.result.pulled +=
            pull(round.local, round.server, QStringLiteral("attempts"), pulled_list(k_attempt_columns),
                 [](QSqlQuery& row, QSqlQuery& write) {
                     write.prepare(attempt_to_store());
                     write.addBindValue(pulled(row, sync_column_index(k_attempt_columns, "id")).toString());
                     // Walks every column to keep the pulled positions right, skipping id and
                     // session_id just as attempt_to_store does, so the values meet its
                     // placeholders.
                     for (int field = 0; const SyncColumn& column : k_attempt_columns) {
                         const QVariant value = pulled(row, field++);
                         if (column.name != "id" && column.name != "session_id") {
                             write.addBindValue(carried(column, value));
                         }
                     }
                     write.addBindValue(
                         pulled(row, sync_column_index(k_attempt_columns, "session_id")).toString());
                     exec_or_throw(write);
                 });
        return true;
    } catch (const Failure& failure) {
        // A failure on the local connection is not the server's: nothing is classified and the
        // rows simply wait.
        if (failure.local) {
            // This computer's record was busy: the rows wait here, and the next round goes on with them.
            round.result.status = {SyncStatus::State::waiting, 0,
                                   QStringLiteral("Der Verlauf auf diesem Computer war gerade belegt; die "
                                                  "Übertragung geht beim nächsten Mal weiter.")};
            return false;
        }
        const SyncFailure sorted = classify_sync_failure(failure.sqlstate, failure.message, config_);
        round.result.status = {sorted.state, 0, sorted.notice};
        // An empty code sorted as unreachable means the words were not recognised; if the server
        // still answers, the rows were refused instead.
        if (failure.sqlstate.isEmpty() && sorted.state == SyncStatus::State::unreachable &&
            server_alive(round.server)) {
            // The server answers but refused the rows: say what it said, not that it is away.
            round.result.status = {
                SyncStatus::State::refused, 0,
                QStringLiteral("Der Server hat die Übertragung abgelehnt: %1").arg(failure.message)};
        }
        return false;
    }
}

// Starts as current, which stands only if connect_server leaves it; a connection that was already
// cached reports current without a new check. The connection is dropped either way.
SyncStatus RecordSync::check_server() {
    SyncStatus status{SyncStatus::State::current, 0, {}};
    connect_server(&status);
    drop_server();
    return status;
}

// A copy with enabled set, since a disabled configuration is never tried; the record path stays
// empty because only the server side is used, and the temporary's destructor removes its
// connection names.
SyncStatus test_shared_record_connection(const SharedRecordConfig& config) {
    SharedRecordConfig enabled = config;
    enabled.enabled = true;
    return RecordSync(QString(), enabled).check_server();
}

} // namespace klangor
