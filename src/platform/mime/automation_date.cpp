/*
 * Converts between calendar dates with times and automation-date doubles counted from the day
 * Epoch() returns. The whole part is a day count from that epoch, and the fraction's absolute
 * value is the time of day, so both directions treat negative values specially.
 */
#include "platform/mime/automation_date.h"

#include <cmath>

namespace vp::mime {

namespace {

constexpr double kMinDate = -657434.0;         // 1 January 100
constexpr double kMaxDate = 2958465.99999999;  // 31 December 9999, just before midnight
constexpr qint64 kSecondsPerDay = 86400;

QDate Epoch() {
    return QDate(1899, 12, 30);
}

}  // namespace

double ToAutomationDate(const QDate& date, const QTime& time) {
    const double days = static_cast<double>(Epoch().daysTo(date));
    const double fraction = static_cast<double>(time.msecsSinceStartOfDay()) / 86400000.0;
    // Before the epoch the fraction is subtracted so that it still counts forward. 29 December
    // 1899 at 06:00 gives days -1 and fraction 0.25, so the result is -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

bool IsValidAutomationDate(double value) {
    return std::isfinite(value) && value >= kMinDate && value <= kMaxDate;
}

QDateTime FromAutomationDate(double value) {
    if (!IsValidAutomationDate(value)) {
        return {};
    }
    const double wholeDays = std::trunc(value);
    const double fraction = std::fabs(value - wholeDays);
    qint64 days = static_cast<qint64>(wholeDays);
    qint64 seconds = std::llround(fraction * static_cast<double>(kSecondsPerDay));
    // For example, 0.999999 of a day is 86399.9 s, which rounds to 86400 and becomes 00:00 of the
    // next day. For -1.999999 the days go from -1 to 0, giving the epoch itself.
    if (seconds >= kSecondsPerDay) {  // rounded up into the next day
        seconds -= kSecondsPerDay;
        days += 1;
    }
    const QDate date = Epoch().addDays(days);
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace vp::mime
