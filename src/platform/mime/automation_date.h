#pragma once

#include <QDateTime>

namespace vp::mime {

// Automation dates: days since midnight of 30 December 1899 as a double, the fraction being
// the time of day. Before that day the whole part counts back while the fraction still counts
// forward (-1.25 is 29 December 1899, 06:00).

// The automation date of a local calendar date and time (milliseconds kept).
double ToAutomationDate(const QDate& date, const QTime& time);

// The calendar date and time of an automation date, rounded to the nearest second. The
// QDateTime is in UTC only so that no daylight-saving rule moves its fields: read them as
// the local time the date stands for. Invalid (null) outside the years 100 to 9999.
QDateTime FromAutomationDate(double value);

// True when the value lies inside the years 100 to 9999.
bool IsValidAutomationDate(double value);

}  // namespace vp::mime
