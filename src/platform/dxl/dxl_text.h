#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The texts of DXL: what XML 1.0 can carry, and the DXL forms of times and ids.
namespace vp::dxl {

// The DXL namespace of every element we write.
inline constexpr char kDxlNamespace[] = "http://www.lotus.com/dxl";

// text with every character that XML 1.0 cannot carry (control characters other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, lone surrogates) replaced by U+FFFD; adds
// the number replaced to *replaced.
QString XmlSafe(const QString& text, std::int64_t* replaced);

// A bookkeeping time of the store ("2026-03-01T09:05:07.123Z", UTC) as a DXL date-time
// ("20260301T090507,12+00"); empty when it is not one.
QString NoteTimeToDxl(const QString& storeTime);
// A DXL date-time with its zone (or none: taken as UTC) as a store bookkeeping time in UTC;
// empty when it is not one.
QString NoteTimeFromDxl(const QString& dxlTime);

// A value of a time item ("2009-03-07T14:05:09.25" or "2009-03-07") as a DXL date-time
// ("20090307T140509,25" or "20090307"). The store holds no zone, so none is written.
QString ItemTimeToDxl(const QString& itemTime);
// A DXL date-time as a time item value. A zone, when given, is dropped: the store keeps
// calendar values as written. Empty when it is not a date-time the store can hold.
QString ItemTimeFromDxl(const QString& dxlTime);

// A replica id of the store (32 hex digits) in the 16 hex digits DXL gives a replica id.
QString DxlReplicaId(const QString& replicaId);

// A text body's paragraphs: the lines between line feeds, so that joining them with line
// feeds gives the text back exactly (a carriage return stays at the end of its line).
QStringList Paragraphs(const QString& text);

}  // namespace vp::dxl
