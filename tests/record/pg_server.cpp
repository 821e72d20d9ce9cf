/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor picks the newest installed server
 * and runs initdb in a temporary folder, handing that folder to the `postgres` user when running
 * as root. It then writes pg_hba.conf, makes a CA and a server certificate with openssl when TLS
 * is on, picks a free loopback port and starts the server with pg_ctl. Every external tool goes
 * through run(), which leaves the reason for a failure in error_. freeze() and thaw() send
 * SIGSTOP/SIGCONT to the postmaster and its children found in /proc; stop() thaws first.
 */
#include "pg_server.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port on 127.0.0.1 that nothing listens on right now.
int free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        // 0 means no port; start() then refuses to start the server.
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port 0, so bind lets the kernel choose a free port, and getsockname
    // reads that port back.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// The newest server installed by the distribution's packages.
QString server_bin_dir() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    // Numeric mode sorts "9" before "16", so the walk from the end tries the highest version
    // first.
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), numeric);
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        const QString dir = versions.filePath(*name + QStringLiteral("/bin"));
        if (QFile::exists(dir + QStringLiteral("/pg_ctl"))) {
            return dir;
        }
    }
    // Empty makes the constructor report that no server is installed.
    return {};
}

// Quotes a value for a libpq connection string: backslash and single quote get a backslash, and
// the whole is wrapped in single quotes. For example, O'x becomes 'O\'x'.
QString quoted(const QString& value) {
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

PgServer::PgServer(bool tls) : bin_dir_(server_bin_dir()), tls_(tls), as_root_(::geteuid() == 0) {
    if (!dir_.isValid() || bin_dir_.isEmpty()) {
        error_ = QStringLiteral("no PostgreSQL server installed (tools/setup.sh installs it)");
        return;
    }
    // initdb and the server run as `postgres` through runuser, so that user must own the folder
    // they write into.
    if (as_root_ && !run(QStringLiteral("chown"), {QStringLiteral("postgres:"), dir_.path()}, false)) {
        return;
    }
    // Trust on the Unix socket lets psql() connect as the superuser without a password. TCP needs
    // a SCRAM password. --no-sync skips flushing to disk, which the tests do not need.
    if (!run(bin(QStringLiteral("initdb")),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QStringLiteral("postgres"), QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             true)) {
        return;
    }
    QFile hba(dir_.filePath(QStringLiteral("data/pg_hba.conf")));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = QStringLiteral("cannot write pg_hba.conf");
        return;
    }
    hba.write("local all all trust\n"
              "hostssl all all 127.0.0.1/32 scram-sha-256\n"
              "host all all 127.0.0.1/32 scram-sha-256\n");
    hba.close();
    if (tls_ && !make_certificates()) {
        return;
    }
    // Known only now, after every earlier step has succeeded.
    port_ = free_local_port();
    start();
}

PgServer::~PgServer() {
    stop();
}

QString PgServer::bin(const QString& name) const {
    return bin_dir_ + QLatin1Char('/') + name;
}

bool PgServer::run(const QString& program, const QStringList& arguments, bool as_server_user,
                   QString* output) {
    QProcess process;
    if (as_server_user && as_root_) {
        // runuser -u postgres -- followed by the program and its arguments runs the program as the
        // server's user.
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), program} +
                                                     arguments);
    } else {
        process.start(program, arguments);
    }
    // A program that does not start, or runs longer than 60 s, is killed and reaped so no process
    // is left behind.
    if (!process.waitForStarted() || !process.waitForFinished(60'000)) {
        error_ = program + QStringLiteral(": did not run");
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The program's stderr becomes error().
        error_ = program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

bool PgServer::make_certificates() {
    const QString ca_key = dir_.filePath(QStringLiteral("ca.key"));
    const QString key = dir_.filePath(QStringLiteral("server.key"));
    const QString request = dir_.filePath(QStringLiteral("server.csr"));
    const QString extensions = dir_.filePath(QStringLiteral("server.ext"));
    const QString openssl = QStringLiteral("openssl");
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the certificate's extensions");
        return false;
    }
    ext.write("subjectAltName = IP:127.0.0.1\n");
    ext.close();
    const bool made = run(openssl,
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                           QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test-CA"),
                           QStringLiteral("-keyout"), ca_key, QStringLiteral("-out"), ca_file()},
                          false) &&
                      run(openssl,
                          {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                           QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), key, QStringLiteral("-out"), request},
                          false) &&
                      run(openssl,
                          {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                           QStringLiteral("-CA"), ca_file(), QStringLiteral("-CAkey"), ca_key,
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-extfile"), extensions, QStringLiteral("-out"),
                           dir_.filePath(QStringLiteral("server.crt"))},
                          false);
    if (!made) {
        return false;
    }
    // The server refuses a key that others may read.
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    // As root, the server runs as `postgres` and must own its owner-only key and certificate.
    return !as_root_ ||
           run(QStringLiteral("chown"),
               {QStringLiteral("postgres:"), key, dir_.filePath(QStringLiteral("server.crt"))}, false);
}

bool PgServer::start() {
    // Already running: true. No port: false, and nothing is run.
    if (running_ || port_ == 0) {
        return running_;
    }
    // -k puts the socket in the temporary folder and -h limits TCP to loopback. fsync and
    // full-page writes are off for speed, since the data is thrown away.
    QString options = QStringLiteral("-k %1 -p %2 -h 127.0.0.1 -c fsync=off -c full_page_writes=off")
                          .arg(dir_.path())
                          .arg(port_);
    if (tls_) {
        options += QStringLiteral(" -c ssl=on -c ssl_cert_file=%1 -c ssl_key_file=%2")
                       .arg(dir_.filePath(QStringLiteral("server.crt")),
                            dir_.filePath(QStringLiteral("server.key")));
    }
    // pg_ctl -w returns only once the server accepts connections, or fails.
    running_ = run(bin(QStringLiteral("pg_ctl")),
                   {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
                    dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                    QStringLiteral("-w"), QStringLiteral("start")},
                   true);
    if (running_) {
        // Clears the message left by an earlier failed attempt, so error() is empty while running.
        error_.clear();
    }
    return running_;
}

namespace {

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> children;
    // Only numeric entries are processes; others fail the number check and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid …": the name may hold spaces, so count from its closing parenthesis.
        const QByteArray line = stat.readAll();
        // In "123 (a b) S 45 …", the text after ") " is "S 45 …", so fields[0] is the state and
        // fields[1] the parent pid 45.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLong() == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

} // namespace

bool PgServer::signal_server(int signal_number) {
    QFile pid_file(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    if (!pid_file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The first line of postmaster.pid holds the postmaster's pid; text that is not a number reads
    // as 0 and is refused.
    const pid_t postmaster = static_cast<pid_t>(pid_file.readLine().trimmed().toLong());
    if (postmaster <= 0) {
        return false;
    }
    // Each of the server's processes leads a process group of its own. Stopped, the postmaster starts no
    // new ones first; continued, it comes last.
    const bool stopping = signal_number == SIGSTOP;
    if (stopping && ::kill(postmaster, signal_number) != 0) {
        return false;
    }
    bool all = true;
    for (const pid_t child : child_processes(postmaster)) {
        // kill comes before && so every child is signalled even after a failure.
        all = ::kill(child, signal_number) == 0 && all;
    }
    // When stopping, the postmaster was signalled above; when continuing, it is signalled here,
    // after its children.
    return (stopping || ::kill(postmaster, signal_number) == 0) && all;
}

bool PgServer::freeze() {
    // frozen_ is true only if every signal was delivered.
    frozen_ = signal_server(SIGSTOP);
    return frozen_;
}

bool PgServer::thaw() {
    // Clears the flag atomically; a server not frozen needs nothing and counts as success.
    if (!frozen_.exchange(false)) {
        return true;
    }
    return signal_server(SIGCONT);
}

bool PgServer::stop() {
    thaw();
    if (!running_) {
        return true;
    }
    // running_ stays true when pg_ctl stop fails, so stop() can be tried again.
    running_ = !run(bin(QStringLiteral("pg_ctl")),
                    {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                     QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                    true);
    return !running_;
}

bool PgServer::psql(const QString& database, const QString& sql) {
    // -X skips psqlrc. ON_ERROR_STOP makes a failing statement end psql with a nonzero exit, so
    // the call returns false. -h with a folder connects over the Unix socket.
    return run(bin(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"),
                QString::number(port_), QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
               false);
}

bool PgServer::psql_file(const QString& database, const QString& file) {
    return run(bin(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"),
                QString::number(port_), QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-d"), database, QStringLiteral("-f"), file},
               false);
}

QString PgServer::query_value(const QString& database, const QString& sql) {
    QString output;
    // -A and -t print rows without alignment or headers, so a single value is the whole trimmed
    // output. The result of run is not checked.
    run(bin(QStringLiteral("psql")),
        {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"), dir_.path(),
         QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"), QStringLiteral("postgres"),
         QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
        false, &output);
    return output;
}

bool PgServer::create_shared_database(const QString& database) {
    // Creates the database over the socket, then loads the schema from the SQL file into it.
    return psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(database)) &&
           psql_file(database, QStringLiteral(KLANGOR_SERVER_SQL));
}

bool PgServer::add_login(const QString& user, const QString& password) {
    // Roles belong to the whole cluster; a second database reuses them.
    if (!psql(QStringLiteral("postgres"),
              QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN "
                             "CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE klangor_program; END IF; END $$")
                  .arg(user, password))) {
        return false;
    }
    // .pgpass format host:port:database:user:password, with * matching any database on this
    // server.
    pgpass_lines_.append(QStringLiteral("127.0.0.1:%1:*:%2:%3").arg(port_).arg(user, password));
    QFile file(passfile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Rewrites the whole file from every login so far, so earlier logins stay in it.
    file.write(pgpass_lines_.join(QLatin1Char('\n')).toUtf8() + '\n');
    file.close();
    // libpq ignores a password file that group or others can read.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QString PgServer::tls_connection(const QString& database, const QString& user) const {
    // Each value is quoted; sslrootcert lets the client verify the server against the throwaway
    // CA.
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 sslrootcert=%4 passfile=%5")
        .arg(port_)
        .arg(quoted(database), quoted(user), quoted(ca_file()), quoted(passfile()));
}
