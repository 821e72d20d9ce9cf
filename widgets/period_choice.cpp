#include "widgets/period_choice.h"

#include <QDateTime>

namespace klangor {
namespace {

constexpr std::int64_t k_day_ms = 24LL * 3600 * 1000;
constexpr int k_whole_record = 0; // item data: days back, 0 for the whole record

QString date_text(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

PeriodChoice::PeriodChoice(std::int64_t now_ms, QWidget* parent) : QComboBox(parent), now_ms_(now_ms) {
    setObjectName(QStringLiteral("PeriodChoice"));
    addItem(QStringLiteral("gesamter Verlauf"), k_whole_record);
    for (const int days : {7, 30, 90}) {
        addItem(QStringLiteral("letzte %1 Tage").arg(days), days);
    }
}

Period PeriodChoice::period() const {
    const int days = currentData().toInt();
    // The end lies a moment after now, so an attempt scored this very millisecond belongs to the period.
    const std::int64_t end = now_ms_ + 1;
    return Period{days == k_whole_record ? 0 : now_ms_ - days * k_day_ms, end};
}

QString PeriodChoice::period_text() const {
    const Period p = period();
    if (currentData().toInt() == k_whole_record) {
        return QStringLiteral("%1 (bis %2)").arg(currentText(), date_text(now_ms_));
    }
    return QStringLiteral("%1 (%2 – %3)").arg(currentText(), date_text(p.from_ms), date_text(now_ms_));
}

} // namespace klangor
