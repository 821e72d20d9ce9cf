#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>

// A private PostgreSQL server for tests: its own cluster in a temporary folder, listening on a Unix
// socket in that folder and on 127.0.0.1 at a free port, never anywhere else. Run as root, the server
// runs as the `postgres` user. Stopped and removed with this object. Test thread only.
class PgServer {
public:
    // With TLS, a throwaway CA signs the server's certificate for 127.0.0.1.
    explicit PgServer(bool tls = true);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs, else what went wrong.
    const QString& error() const { return error_; }
    bool start();
    bool stop();
    bool running() const { return running_; }
    // Stops (SIGSTOP) or continues (SIGCONT) the server and every process of it: its sockets still accept
    // and the system still acknowledges what is sent, but nothing answers, as with a hung machine. stop()
    // and the destructor continue a frozen server first. Any thread.
    bool freeze();
    bool thaw();

    int port() const { return port_; }
    QString socket_dir() const { return dir_.path(); }
    QString ca_file() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    // A .pgpass file (0600) with the passwords of the logins made by add_login().
    QString passfile() const { return dir_.filePath(QStringLiteral("pgpass")); }

    // Runs SQL as the superuser over the socket; false (and error()) when psql fails.
    bool psql(const QString& database, const QString& sql);
    bool psql_file(const QString& database, const QString& file);
    // One value of a query, as text; empty on failure.
    QString query_value(const QString& database, const QString& sql);
    // A new database with the shared record's schema, from the file the practice's admin runs.
    bool create_shared_database(const QString& database);
    // A login in the programs' role, its password written to passfile().
    bool add_login(const QString& user, const QString& password);

    // The connection string a computer of the practice uses over TLS to 127.0.0.1.
    QString tls_connection(const QString& database, const QString& user) const;

private:
    bool signal_server(int signal_number);
    bool run(const QString& program, const QStringList& arguments, bool as_server_user,
             QString* output = nullptr);
    bool make_certificates();
    QString bin(const QString& name) const;

    QTemporaryDir dir_;
    QString bin_dir_;
    QString error_;
    int port_ = 0;
    bool tls_ = true;
    bool as_root_ = false;
    bool running_ = false;
    std::atomic<bool> frozen_{false};
    QStringList pgpass_lines_;
};
