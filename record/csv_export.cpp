/*
 * Builds the CSV text row by row from the attempt rows and hands the bytes to write_export_file.
 * Each row's fields follow the header's fifteen columns in order, with text escaped, decimals
 * given commas and missing values left as empty cells.
 */
#include "record/csv_export.h"

#include "record/export_file.h"
#include "record/training_record.h"

#include <QDateTime>
#include <QStringList>

namespace klangor {
namespace {

const QStringList k_header{
    QStringLiteral("Kind"),
    QStringLiteral("Programm"),
    QStringLiteral("Sitzung"),
    QStringLiteral("Zeit"),
    QStringLiteral("Aufgabe"),
    QStringLiteral("Tempo (ms)"),
    QStringLiteral("Artikulation"),
    QStringLiteral("Instrument"),
    QStringLiteral("Klangart"),
    QStringLiteral("Versuch"),
    QStringLiteral("Ergebnis"),
    QStringLiteral("Antwortzeit (ms)"),
    QStringLiteral("Abweichung (ms)"),
    QStringLiteral("Fenster ab (ms)"),
    QStringLiteral("Fenster bis (ms)"),
};

// A text field is quoted when it holds a separator, a quote or a line break; quotes inside are doubled.
// A leading = + - @ would make a spreadsheet read the name as a formula, so it gets an apostrophe first.
QString text_field(QString text) {
    // The apostrophe is added before the quoting check, so it ends up inside the quotes: =Max;A
    // becomes "'=Max;A".
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front())) {
        text.prepend(QLatin1Char('\''));
    }
    const bool quote = text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote) {
        return text;
    }
    // The text Anna "A" becomes "Anna ""A""".
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString number_field(double value) {
    // Up to 12 significant digits, with the decimal point turned into a comma as German
    // spreadsheets expect: 12.5 gives 12,5, and 250 gives 250 with no fraction.
    return QString::number(value, 'g', 12).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString optional_field(const std::optional<double>& value) {
    // An absent value gives an empty cell, so it cannot be mistaken for 0.
    return value ? number_field(*value) : QString();
}

QString result_text(const AttemptRow& row) {
    // Trainer 2 rows report a hit or a miss, trainer 1 rows right or wrong.
    if (row.program == Program::klangor2) {
        return row.attempt.correct ? QStringLiteral("getroffen") : QStringLiteral("verfehlt");
    }
    return row.attempt.correct ? QStringLiteral("richtig") : QStringLiteral("falsch");
}

} // namespace

QByteArray attempts_csv(const QString& child_name, const std::vector<AttemptRow>& attempts,
                        const QTimeZone& zone) {
    // Lines end in CR LF; the header is written even without attempts, giving a file of one row.
    QString text = k_header.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    // The name is escaped once and reused in every row.
    const QString name = text_field(child_name);
    for (const AttemptRow& row : attempts) {
        const Attempt& a = row.attempt;
        // Session id and task go out as plain integers, the time in `zone`, and the name and
        // instrument through text_field.
        const QStringList fields{
            name,
            row.program == Program::klangor2 ? QStringLiteral("KLANGOR 2") : QStringLiteral("KLANGOR 1"),
            QString::number(row.session_id),
            QDateTime::fromMSecsSinceEpoch(a.time_ms, zone).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            QString::number(a.task),
            number_field(a.tempo_ms),
            number_field(a.articulation),
            text_field(QString::fromStdString(a.instrument)),
            a.sound_mode == SoundMode::wav ? QStringLiteral("WAV") : QStringLiteral("MIDI"),
            a.first_attempt ? QStringLiteral("erster") : QStringLiteral("Wiederholung"),
            result_text(row),
            optional_field(a.answer_ms),
            optional_field(a.offset_ms),
            optional_field(a.window_open_ms),
            optional_field(a.window_close_ms),
        };
        text += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    // The byte-order mark is what makes spreadsheet programs read the umlauts as UTF-8.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QString export_attempts_csv(const TrainingRecord& record, std::int64_t child_id, const QString& file_path) {
    // Without the child, the message is returned and no file is written; the export itself uses
    // the system time zone.
    const std::optional<Child> child = record.child(child_id);
    if (!child) {
        return QStringLiteral("Der Übungsverlauf ist nicht verfügbar; es gibt nichts zu exportieren.");
    }
    return write_export_file(file_path, attempts_csv(child->name, record.child_attempts(child_id)));
}

} // namespace klangor
