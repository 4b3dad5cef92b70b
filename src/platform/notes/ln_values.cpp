// The value types of the NSF store: strings, texts, date-times.
#include <QDate>
#include <cstdio>

#include "platform/notes/ln_datetime.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/ln_text.h"

namespace vp {

// A non-zero characterSet or a null target fails before target is touched.
NsfStatus LNStringTranslate(QStringView text, std::uint32_t characterSet, LNString* target,
                            std::uint32_t* length) {
    if (characterSet != 0 || target == nullptr) {
        return kNsfInvalidArgument;
    }
    if (text.isValidUtf16()) {
        *target = LNString(text.toUtf8());
    } else {
        // A lone surrogate carries no character; it becomes U+FFFD, not '?'.
        QString repaired;
        repaired.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // A valid pair is copied and both units consumed; [D800, 'a'] gives U+FFFD then 'a', 4
            // bytes, and a lone DC00 gives U+FFFD too.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                repaired += c;
                repaired += text[++i];
            } else if (c.isSurrogate()) {
                repaired += QChar(QChar::ReplacementCharacter);
            } else {
                repaired += c;
            }
        }
        *target = LNString(repaired.toUtf8());
    }
    // The UTF-8 byte count, not the number of characters.
    if (length != nullptr) {
        *length = target->Length();
    }
    return kNsfOk;
}

LNText& LNText::operator<<(const LNString& entry) {
    entries_.push_back(entry);
    return *this;
}

NsfStatus LNText::SetValue(const LNString& value, bool replaceAll) {
    // An empty list takes the entry even without replaceAll, since front() needs one; ['a','b']
    // with 'x' and replaceAll false becomes ['x','b'].
    if (replaceAll || entries_.empty()) {
        entries_.assign(1, value);
    } else {
        entries_.front() = value;
    }
    return kNsfOk;
}

NsfStatus LNDatetime::SetDate(int month, int day, int year) {
    // Arguments come month, day, year; QDate refuses days such as 29 February 2023.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) {
        return kNsfInvalidArgument;
    }
    date_ = QDate(year, month, day);
    return kNsfOk;
}

NsfStatus LNDatetime::SetTime(int hour, int minute, int second, int hundredths) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        hundredths < 0 || hundredths > 99) {
        return kNsfInvalidArgument;
    }
    hasTime_ = true;
    hour_ = hour;
    minute_ = minute;
    second_ = second;
    hundredths_ = hundredths;
    return kNsfOk;
}

// A date alone gives 2024-03-01; with time 2024-03-01T09:05:07, plus .04 for 4 hundredths, zero
// hundredths left out. At most 22 characters.
QString LNDatetime::ToIsoText() const {
    if (!date_.isValid()) {
        return {};
    }
    char text[32];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", date_.year(), date_.month(),
                               date_.day());
    if (hasTime_) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                "T%02d:%02d:%02d", hour_, minute_, second_);
        if (hundredths_ != 0) {
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                    ".%02d", hundredths_);
        }
    }
    return QString::fromLatin1(text, length);
}

NsfStatus LNDatetimes::SetValue(const LNDatetime& value) {
    // A value without a date is refused and the list stays as it was.
    if (!value.HasDate()) {
        return kNsfInvalidArgument;
    }
    values_.assign(1, value);
    return kNsfOk;
}

NsfStatus LNDatetimes::Append(const LNDatetime& value) {
    if (!value.HasDate()) {
        return kNsfInvalidArgument;
    }
    values_.push_back(value);
    return kNsfOk;
}

}  // namespace vp
