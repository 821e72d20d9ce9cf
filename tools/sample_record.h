#pragma once

#include <QString>

#include <cstdint>

namespace klangor {

// A made-up stretch of practice for one child, for screenshots, the progress window's tests and benchmark.
struct SampleRecordPlan {
    QString child_name = QStringLiteral("Mia");
    int days = 7;
    int sessions_per_day = 2; // alternately KLANGOR 1 and KLANGOR 2
    int attempts_per_session = 24;
    std::int64_t first_day_ms = 0; // ms since 1970 UTC; the sessions start in the afternoon of each day
    std::uint32_t seed = 1;
};

// Writes the plan into the record at `path` (created if missing) in one transaction, so that even tens of
// thousands of attempts take a moment. The child slowly gets better. Returns the child's id, or -1.
std::int64_t write_sample_record(const QString& path, const SampleRecordPlan& plan);

} // namespace klangor
