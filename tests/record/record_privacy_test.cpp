/*
 * Checks that the training record and export files are kept from other accounts, and that a
 * deleted child's data leave no bytes behind. PrivateRecordTest points XDG_DATA_HOME into a
 * temporary folder so TrainingRecord::default_path lands there. OpenUmask clears the umask so each
 * mode is seen as its creator requested it. mode_of reads modes with stat, and files_holding
 * searches every file of a folder for a byte string. The export tests call write_export_file
 * directly, one of them in a death-test child process that gives up root first when it has it.
 */
#include "record/csv_export.h"
#include "record/export_file.h"
#include "record/training_record.h"

#include "record_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace klangor {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

int mode_of(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // 07777 keeps the permission bits plus setuid, setgid and sticky, so a regular file's 0100600
    // becomes 0600.
    return static_cast<int>(info.st_mode & 07777);
}

// Lets every new file take the mode its creator asks for, so a mode that is right only because of the
// usual umask 022 shows up as readable by others.
class OpenUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    OpenUmask() : old_(::umask(0)) {}
    ~OpenUmask() { ::umask(old_); }
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    mode_t old_;
};

// Every file below `folder` whose bytes hold `text`.
QStringList files_holding(const QString& folder, const QByteArray& text) {
    QStringList found;
    // Hidden files count too, and subfolders are searched.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        if (file.readAll().contains(text)) {
            found.append(file.fileName());
        }
    }
    return found;
}

// Points the user's data folder, and so the record's default place, into a temporary folder.
class PrivateRecordTest : public ::testing::Test {
protected:
    PrivateRecordTest() : old_data_home_(qgetenv("XDG_DATA_HOME")) {
        // dir is declared before old_data_home_, so it already exists when the body takes its
        // path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("daten"))));
    }
    ~PrivateRecordTest() override { qputenv("XDG_DATA_HOME", old_data_home_); }

    QTemporaryDir dir;
    QByteArray old_data_home_;
};

TEST_F(PrivateRecordTest, ANewRecordIsCreatedForItsUserAlone) {
    const OpenUmask open_umask;
    const QString path = TrainingRecord::default_path();
    // Shows that the default path follows XDG_DATA_HOME.
    ASSERT_TRUE(path.startsWith(dir.path()));
    TrainingRecord record(path);
    ASSERT_TRUE(record.available());
    // One stored attempt makes SQLite write, so the -wal and -shm files exist to be checked.
    record.add_attempt(record.start_session(record.default_child().value(), Program::klangor1, 0).value(),
                       trainer1_attempt(1));

    EXPECT_EQ(mode_of(QFileInfo(path).absolutePath()), 0700);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(mode_of(path + QLatin1String(suffix)), 0600) << suffix;
    }
}

TEST_F(PrivateRecordTest, AnEarlierRecordReadableByOthersIsNarrowedWhenOpened) {
    const QString path = TrainingRecord::default_path();
    const QString folder = QFileInfo(path).absolutePath();
    // A set-aside copy named after the record; opening the record must narrow its mode too.
    const QString aside = path + QStringLiteral(".beschaedigt-20250101-120000");
    {
        const OpenUmask open_umask;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The 0755 folder and 0644 files below imitate a record left readable by others.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        TrainingRecord earlier(path);
        ASSERT_TRUE(earlier.available());
        QFile::copy(path, aside);
        for (const QString& file : {path, aside}) {
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
    }
    // An unrelated 0644 file in the same folder, which must keep its mode.
    const QString notes = QDir(folder).filePath(QStringLiteral("notizen.txt"));
    QFile other(notes);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0644), 0);

    TrainingRecord record(path);
    ASSERT_TRUE(record.available());
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(path), 0600);
    EXPECT_EQ(mode_of(path + QStringLiteral("-wal")), 0600);
    EXPECT_EQ(mode_of(aside), 0600);
    EXPECT_EQ(mode_of(notes), 0644) << "a file that is not the record's is not the record's business";
}

TEST_F(PrivateRecordTest, ARecordOutsideItsOwnFolderLeavesThatFolderAlone) {
    const QString shared = dir.filePath(QStringLiteral("gemeinsam"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    // This folder is not the record's default one, so only the record file itself is narrowed.
    TrainingRecord record(shared + QStringLiteral("/verlauf.sqlite"));
    ASSERT_TRUE(record.available());
    EXPECT_EQ(mode_of(shared), 0755);
    EXPECT_EQ(mode_of(shared + QStringLiteral("/verlauf.sqlite")), 0600);
}

TEST_F(PrivateRecordTest, DeletedBytesAreOverwrittenNotJustUnlinked) {
    TrainingRecord record(TrainingRecord::default_path());
    QSqlQuery query(QSqlDatabase::database(record.connection_name(), false));
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA secure_delete")) && query.next());
    EXPECT_EQ(query.value(0).toInt(), 1);
}

// The name and the results of a deleted child are in no file of the record's folder afterwards, also
// while the program goes on running and the other program has the record open.
TEST_F(PrivateRecordTest, ADeletedChildLeavesNoTraceInAnyFileOfTheFolder) {
    const QString path = TrainingRecord::default_path();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray name = QStringLiteral("Zaubermaus Kunigunde").toUtf8();
    const QByteArray instrument = QByteArrayLiteral("kunigundes-koto.wav");
    TrainingRecord record(path);
    // A second connection stays open on the record throughout, as the other program's would.
    const RawDatabase other_program(path);
    const auto kunigunde = record.add_child(QString::fromUtf8(name)).value();
    const auto ben = record.add_child(QStringLiteral("Ben")).value();
    for (const auto child : {kunigunde, ben}) {
        const auto session = record.start_session(child, Program::klangor2, 0).value();
        for (int n = 0; n < 300; ++n) {
            Attempt attempt = trainer2_attempt(n, -10.0);
            // Only Kunigunde's attempts carry this instrument name, so finding it after the
            // deletion could come only from her rows.
            if (child == kunigunde) {
                attempt.instrument = instrument.toStdString();
            }
            ASSERT_TRUE(record.add_attempt(session, attempt));
        }
    }
    // The search finds the name before the deletion, so the empty results afterwards carry weight.
    ASSERT_THAT(files_holding(folder, name), Not(IsEmpty())) << "the search finds what is there";

    ASSERT_TRUE(record.delete_child(kunigunde));

    EXPECT_THAT(files_holding(folder, name), IsEmpty());
    EXPECT_THAT(files_holding(folder, instrument), IsEmpty());
    // Ben's 300 attempts must all survive the deletion.
    EXPECT_THAT(record.child_attempts(ben), SizeIs(300));
}

TEST(ExportFileTest, AnExportIsWrittenForItsUserAloneAlsoOverAnOlderReadableFile) {
    const OpenUmask open_umask;
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("neu.csv"));
    const QString older = dir.filePath(QStringLiteral("alt.pdf"));
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alt");
    file.close();
    // The older file starts out readable by others.
    ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0644), 0);

    for (const QString& path : {fresh, older}) {
        // An empty message means the write succeeded.
        EXPECT_EQ(write_export_file(path, QByteArrayLiteral("Kind;Aufgabe\r\n")), QString());
        EXPECT_EQ(mode_of(path), 0600) << path.toStdString();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArrayLiteral("Kind;Aufgabe\r\n"));
    }
    // Only the two target files are left in the folder.
    EXPECT_THAT(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), SizeIs(2))
        << "no temporary file left";
}

TEST(ExportFileTest, AFailedWriteGivesOneGermanMessageAndLeavesNoHalfFile) {
    QTemporaryDir dir;
    // A folder where the file should be: the complete temporary file cannot take its place.
    const QString taken = dir.filePath(QStringLiteral("bericht.pdf"));
    // A non-empty folder sits at the target path.
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/inhalt")));
    const QString message = write_export_file(taken, QByteArray(100'000, 'x'));
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: ").arg(taken)))
        << message.toStdString();
    // QDir::Files lists no folders, so an empty list means no stray file was left.
    EXPECT_THAT(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), IsEmpty());
}

// Root ignores permission bits, so the read-only folder is tried as an ordinary user in a child process.
TEST(ExportFileTest, AReadOnlyFolderKeepsTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nur-lesen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString csv = folder + QStringLiteral("/daten.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("vorher");
    file.close();
    // The file itself is writable by anyone, but the 0555 folder lets no new file be made in it.
    ASSERT_EQ(::chmod(QFile::encodeName(csv).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // The outer folder is opened to others so that a user without root can reach the inner one.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::_Exit(2);
            }
            const bool reported =
                write_export_file(csv, QByteArrayLiteral("nachher")).startsWith("Die Datei");
            std::_Exit(reported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder was made writable again so QTemporaryDir can remove it; the file is reopened
    // read-only to compare its bytes.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("vorher"));
    // Only daten.csv remains, with no temporary file beside it.
    EXPECT_THAT(QDir(folder).entryList(QDir::Files | QDir::Hidden), SizeIs(1));
}

} // namespace
} // namespace klangor
