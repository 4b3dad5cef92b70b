/*
 * Converts text between the store's forms and DXL's. It replaces characters that XML 1.0 cannot
 * carry, turns store bookkeeping times (UTC, milliseconds) and item times (no zone, hundredths)
 * into DXL date-times and back, shortens replica ids, and splits paragraphs. Both From functions
 * match against one shared, compiled DXL date-time pattern, while the To functions build their
 * strings directly.
 */
#include "platform/dxl/dxl_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace vp::dxl {

namespace {

// This is the XML 1.0 Char range, which leaves out D800–DFFF, FFFE and FFFF. XmlSafe passes single
// UTF-16 units, so the range above 0x10000 is never reached from there.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// "YYYYMMDD", then "THHMMSS" with ",hh" hundredths, then a zone "Z", "+hh" or "+hhmm".
const QRegularExpression& DxlTimePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:T(\\d{2})(\\d{2})(\\d{2})(?:,(\\d{1,2}))?)?"
                       "(Z|[+-]\\d{2}(?:\\d{2})?)?$"));
    return pattern;
}

}  // namespace

QString XmlSafe(const QString& text, std::int64_t* replaced) {
    QString safe;
    safe.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole before the surrogate test, so its high half is not
        // replaced.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            safe += c;
            safe += text.at(++i);
            continue;
        }
        // Each lone surrogate or disallowed unit becomes one U+FFFD and is counted. replaced must
        // not be null.
        if (c.isSurrogate() || !IsXmlChar(c.unicode())) {
            safe += QChar(QChar::ReplacementCharacter);
            ++*replaced;
            continue;
        }
        safe += c;
    }
    return safe;
}

QString NoteTimeToDxl(const QString& storeTime) {
    const QDateTime time = QDateTime::fromString(storeTime, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return {};
    }
    const QDateTime utc = time.toUTC();
    // Milliseconds are truncated to hundredths: ".123Z" gives 123/10 = 12, so the result is
    // "20260301T090507,12+00". An input with an offset is converted to UTC first.
    return utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) +
           QStringLiteral(",%1+00").arg(utc.time().msec() / 10, 2, 10, QLatin1Char('0'));
}

QString NoteTimeFromDxl(const QString& dxlTime) {
    const QRegularExpressionMatch match = DxlTimePattern().match(dxlTime.trimmed());
    // A value with only a date is refused, because a bookkeeping time needs a time of day.
    if (!match.hasMatch() || match.capturedLength(4) == 0) {
        return {};
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QString hundredths = match.captured(7);
    // A single digit is tenths and two digits are hundredths: ",5" gives 500 ms and ",25" gives
    // 250 ms.
    const int milliseconds = hundredths.isEmpty()     ? 0
                             : hundredths.size() == 1 ? hundredths.toInt() * 100
                                                      : hundredths.toInt() * 10;
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), milliseconds);
    // Out-of-range fields, such as month 13 or hour 25, make the value empty.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (!zone.isEmpty() && zone != QStringLiteral("Z")) {
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        // "+0530" gives 5·3600 + 30·60 = 19800 s. For "+05", mid(3, 2) is empty and its toInt is
        // 0.
        offsetSeconds = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60);
    }
    // The offset is subtracted to reach UTC: 10:00+0530 becomes 04:30Z.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Only a two-digit fraction matches, so "…09.5" gives an empty result.
QString ItemTimeToDxl(const QString& itemTime) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{2}))?)?$"));
    const QRegularExpressionMatch match = pattern.match(itemTime);
    if (!match.hasMatch()) {
        return {};
    }
    QString dxl = match.captured(1) + match.captured(2) + match.captured(3);
    if (match.capturedLength(4) > 0) {
        // A missing fraction is written as ",00": "2009-03-07T14:05:09" gives
        // "20090307T140509,00". A date alone gets no time part.
        dxl += u'T' + match.captured(4) + match.captured(5) + match.captured(6) + u',' +
               (match.capturedLength(7) > 0 ? match.captured(7) : QStringLiteral("00"));
    }
    return dxl;
}

QString ItemTimeFromDxl(const QString& dxlTime) {
    const QRegularExpressionMatch match = DxlTimePattern().match(dxlTime.trimmed());
    if (!match.hasMatch()) {
        return {};
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // A year of 0000 is refused.
    if (!date.isValid() || date.year() < 1) {
        return {};
    }
    QString value = match.captured(1) + u'-' + match.captured(2) + u'-' + match.captured(3);
    if (match.capturedLength(4) == 0) {
        return value;
    }
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt());
    if (!time.isValid()) {
        return {};
    }
    value += u'T' + match.captured(4) + u':' + match.captured(5) + u':' + match.captured(6);
    QString hundredths = match.captured(7);
    // A single digit is tenths: "5" becomes "50". A fraction of "00" is dropped, so ",00"
    // round-trips to a value with no fraction.
    if (hundredths.size() == 1) {
        hundredths += u'0';
    }
    if (!hundredths.isEmpty() && hundredths != QStringLiteral("00")) {
        value += u'.' + hundredths;
    }
    return value;
}

QString DxlReplicaId(const QString& replicaId) {
    // Takes the first 16 characters and uppercases them. The digits are not checked.
    return replicaId.left(16).toUpper();
}

QStringList Paragraphs(const QString& text) {
    // Empty parts are kept: "a\n\nb" gives ["a", "", "b"] and "" gives [""].
    return text.split(u'\n');
}

}  // namespace vp::dxl
