#pragma once

#include <QByteArrayView>
#include <QString>

namespace vp {

// Widens raw header bytes one byte at a time through windows-1252, the single-byte code page
// that stands in for the system's ANSI code page (bytes it leaves undefined map to the C1
// control with the same value).
QString WidenAnsi(QByteArrayView bytes);
QChar WidenAnsiByte(unsigned char byte);

// Text for a narrow library interface: UTF-8.
inline QByteArray NarrowText(const QString& text) { return text.toUtf8(); }

}  // namespace vp
