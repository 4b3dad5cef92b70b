#pragma once

#include <QDate>
#include <QString>
#include <cstddef>
#include <vector>

#include "platform/notes/nsf_status.h"

namespace vp {

// A calendar date and time of day, kept as given: no time zone is applied. A value with a
// date and no time stands for the whole day.
class LNDatetime {
public:
    LNDatetime() = default;

    // Month 1 to 12, day of that month, year 1 to 9999. An impossible date gives
    // kNsfInvalidArgument and changes nothing.
    NsfStatus SetDate(int month, int day, int year);
    // Hour 0 to 23, minute and second 0 to 59, hundredths 0 to 99.
    NsfStatus SetTime(int hour, int minute, int second, int hundredths);

    bool HasDate() const { return date_.isValid(); }
    bool HasTime() const { return hasTime_; }
    QDate Date() const { return date_; }

    // "2009-03-07T14:05:09", with ".25" for hundredths when they are not 0, and the date
    // alone when no time was set; empty when no date was set.
    QString ToIsoText() const;

private:
    QDate date_;
    bool hasTime_ = false;
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;
    int hundredths_ = 0;
};

// A list of date-times; the value of a time item.
class LNDatetimes {
public:
    LNDatetimes() = default;

    // The list becomes this one date-time. A value without a date gives kNsfInvalidArgument.
    NsfStatus SetValue(const LNDatetime& value);
    // Adds one more date-time at the end.
    NsfStatus Append(const LNDatetime& value);

    std::size_t GetCount() const { return values_.size(); }
    const LNDatetime& operator[](std::size_t index) const { return values_[index]; }

private:
    std::vector<LNDatetime> values_;
};

}  // namespace vp
