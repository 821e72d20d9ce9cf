#pragma once

#include "record/record_types.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <vector>

namespace klangor {

class TrainingRecord;

// One child's attempts as a CSV file for German spreadsheet programs: UTF-8 with a byte-order mark, one
// header row, semicolons, decimal commas, times as dd.MM.yyyy HH:mm:ss in `zone`. Any thread.
QByteArray attempts_csv(const QString& child_name, const std::vector<AttemptRow>& attempts,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// Writes the child's attempts to `file_path`, readable by the user alone (see write_export_file). GUI
// thread only. Returns an empty string or a German message saying what went wrong.
QString export_attempts_csv(const TrainingRecord& record, std::int64_t child_id, const QString& file_path);

} // namespace klangor
