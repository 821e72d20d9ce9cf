#pragma once

#include "record/record_types.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <ostream>

// Test failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace klangor {

// A trainer 1 attempt whose fields all follow from `n`, so a read-back can be checked field by field.
inline Attempt trainer1_attempt(int n) {
    Attempt a;
    a.time_ms = 1'765'000'000'000 + n * 7'000;
    a.task = n % 56;
    a.tempo_ms = 600.0 + n;
    a.articulation = 0.55;
    a.instrument = "marimba.wav";
    a.sound_mode = n % 2 == 0 ? SoundMode::midi : SoundMode::wav;
    a.first_attempt = n % 3 != 0;
    a.correct = n % 4 != 0;
    a.answer_ms = 400.0 + n;
    return a;
}

inline Attempt trainer2_attempt(int n, std::optional<double> offset) {
    Attempt a = trainer1_attempt(n);
    a.answer_ms.reset();
    a.offset_ms = offset;
    a.window_open_ms = -150.0;
    a.window_close_ms = 330.0;
    a.correct = offset && *offset > -150.0 && *offset < 330.0;
    return a;
}

// Collects the notices a record gives.
struct NoticeLog {
    QStringList notices;
    auto handler() {
        return [this](const QString& text) { notices.append(text); };
    }
};

// Runs the event loop until `done` holds; false when a generous guard against hanging ran out first. For
// what a real thread does, whose timing no test may assume.
template <typename Done> bool eventually(Done done) {
    const QDeadlineTimer guard(30'000);
    while (!done()) {
        if (guard.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

// A plain connection to a record file, for building fixtures and looking behind the interface.
class RawDatabase {
public:
    // `role` tells apart two connections of a test to one file.
    explicit RawDatabase(const QString& path, const QString& role = {})
        : name_(QStringLiteral("raw-%1-%2").arg(role, path)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~RawDatabase() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
};

} // namespace klangor
