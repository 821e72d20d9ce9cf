#pragma once

#include "record/task_statistics.h"

#include <QComboBox>

#include <cstdint>

namespace klangor {

// The periods an adult looks at: the last 7, 30 or 90 days, or the whole record, each up to now. GUI
// thread only.
class PeriodChoice : public QComboBox {
    Q_OBJECT
public:
    // `now_ms`: ms since 1970 UTC that the periods end at; it starts with the whole record.
    PeriodChoice(std::int64_t now_ms, QWidget* parent = nullptr);

    Period period() const;
    // "letzte 30 Tage (12.11.2026 – 12.12.2026)" or "gesamter Verlauf (bis 12.12.2026)".
    QString period_text() const;

private:
    std::int64_t now_ms_;
};

} // namespace klangor
