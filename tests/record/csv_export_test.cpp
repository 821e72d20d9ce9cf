/*
 * Checks the attempts CSV: UTF-8 with a byte-order mark, CRLF line ends, semicolon-separated
 * German columns, decimal commas and times in a given zone. It also checks how a child's name is
 * quoted or guarded against being read as a formula, and that export_attempts_csv writes only the
 * chosen child's attempts to a file. When the file cannot be written, the function returns a
 * German message; on success it returns an empty string.
 */
#include "record/csv_export.h"

#include "record/training_record.h"

#include "record_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

using ::testing::SizeIs;

// UTC keeps the time column independent of the machine's time zone.
const QTimeZone k_utc = QTimeZone::utc();
const char* const k_header =
    "Kind;Programm;Sitzung;Zeit;Aufgabe;Tempo (ms);Artikulation;Instrument;Klangart;"
    "Versuch;Ergebnis;Antwortzeit (ms);Abweichung (ms);Fenster ab (ms);Fenster bis (ms)";

// Strips the 3-byte mark and splits on CRLF. The trailing line break yields one empty last
// element, which is checked and removed.
QStringList lines_of(const QByteArray& csv) {
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "byte-order mark";
    QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()) << "the file ends with a line break";
    return lines;
}

AttemptRow row(Program program, const Attempt& attempt) {
    // The second value, 3, shows up in the session column of every row below.
    return AttemptRow{1, 3, program, attempt};
}

// Trace: t1 (n = 1) gives task 1, tempo 612,5, answer 401, WAV, first attempt and correct, with
// empty offset and window columns. t2 (n = 2) gives tempo 602, MIDI and a repeat, with offset
// -12,5 inside the window. `none` (n = 3) has no offset, so it is missed and leaves the offset
// column empty.
TEST(CsvExportTest, OneHeaderRowThenOneRowPerAttemptOfEitherTrainer) {
    Attempt t1 = trainer1_attempt(1);
    t1.time_ms = 1'765'551'905'000; // 2025-12-12 15:05:05 UTC
    t1.tempo_ms = 612.5;
    Attempt t2 = trainer2_attempt(2, -12.5);
    // 61 s later, so its time column reads one minute and one second after t1's.
    t2.time_ms = t1.time_ms + 61'000;
    t2.first_attempt = false;
    Attempt none = trainer2_attempt(3, std::nullopt);
    none.time_ms = t2.time_ms;
    const QStringList lines = lines_of(attempts_csv(
        QStringLiteral("Jörg"),
        {row(Program::klangor1, t1), row(Program::klangor2, t2), row(Program::klangor2, none)}, k_utc));
    ASSERT_THAT(lines, SizeIs(4));
    EXPECT_EQ(lines[0], QString::fromUtf8(k_header));
    EXPECT_EQ(lines[1],
              QStringLiteral("Jörg;KLANGOR 1;3;12.12.2025 15:05:05;1;612,5;0,55;marimba.wav;WAV;erster;"
                             "richtig;401;;;"));
    EXPECT_EQ(lines[2], QStringLiteral("Jörg;KLANGOR 2;3;12.12.2025 15:06:06;2;602;0,55;marimba.wav;MIDI;"
                                       "Wiederholung;getroffen;;-12,5;-150;330"));
    EXPECT_EQ(lines[3], QStringLiteral("Jörg;KLANGOR 2;3;12.12.2025 15:06:06;3;603;0,55;marimba.wav;WAV;"
                                       "Wiederholung;verfehlt;;;-150;330"));
}

TEST(CsvExportTest, NamesAreQuotedWhereASpreadsheetWouldMisreadThem) {
    struct Case {
        const char* name;
        const char* field;
    };
    // Plain letters stay bare. A semicolon, a quote or a line break forces quotes, with inner
    // quotes doubled. A leading '=' or '-' gets an apostrophe, and "-Kim;" needs both the
    // apostrophe and the quotes.
    const Case cases[] = {
        {"Müßiggänger Ölaf", "Müßiggänger Ölaf"},
        {"Anna; Ben", "\"Anna; Ben\""},
        {"Der \"Blitz\"", "\"Der \"\"Blitz\"\"\""},
        {"Zeile\nzwei", "\"Zeile\nzwei\""},
        {"=SUMME(A1)", "'=SUMME(A1)"},
        {"-Kim;", "\"'-Kim;\""},
    };
    for (const Case& c : cases) {
        const QByteArray csv =
            attempts_csv(QString::fromUtf8(c.name), {row(Program::klangor1, trainer1_attempt(1))}, k_utc);
        const QString body = QString::fromUtf8(csv.mid(3));
        // Skips the header line, up to and including its CRLF, leaving the data row.
        const QString data = body.mid(body.indexOf(QStringLiteral("\r\n")) + 2);
        EXPECT_TRUE(data.startsWith(QString::fromUtf8(c.field) + QLatin1Char(';'))) << c.name;
    }
}

TEST(CsvExportTest, ExportWritesTheChosenChildOnly) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto anna = record.add_child(QStringLiteral("Änne; \"Ä\"")).value();
    const auto ben = record.add_child(QStringLiteral("Ben")).value();
    // The first child gets two sessions and the second gets one, each with one attempt.
    for (const auto child : {anna, ben, anna}) {
        record.add_attempt(record.start_session(child, Program::klangor1, 0).value(), trainer1_attempt(1));
    }
    const QString file = dir.filePath(QStringLiteral("änne.csv"));
    // An empty message means the file was written.
    EXPECT_EQ(export_attempts_csv(record, anna, file), QString());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = lines_of(written.readAll());
    // Header plus the first child's two rows; the other child's row is left out.
    ASSERT_THAT(lines, SizeIs(3));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"Änne; \"\"Ä\"\"\";KLANGOR 1;")));
}

// The folders in the path do not exist, so opening the file fails.
TEST(CsvExportTest, AFileThatCannotBeWrittenIsReportedInGerman) {
    QTemporaryDir dir;
    TrainingRecord record(dir.filePath(QStringLiteral("verlauf.sqlite")));
    const auto child = record.default_child().value();
    const QString message =
        export_attempts_csv(record, child, dir.filePath(QStringLiteral("fehlt/ordner/daten.csv")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei"))) << message.toStdString();
}

} // namespace
} // namespace klangor
