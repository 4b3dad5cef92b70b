#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vp::mime {

// Turning bytes of mail into text. Nothing here fails: a charset that is unknown, or that
// does not fit the bytes, falls back to UTF-8 when the bytes are valid UTF-8, otherwise
// windows-1252. ISO-8859-1 and US-ASCII labels are read as windows-1252, as mail clients do.

// Bytes in the declared charset (as written in the message; may be empty or quoted).
QString DecodeCharset(QByteArrayView bytes, QByteArrayView charset);

// Bytes in a charset iconv knows, each unit that does not fit it (an invalid UTF-8 byte, a lone
// UTF-16 surrogate) as U+FFFD and the rest as it reads. clean tells whether every unit fit;
// empty (clean false) when the charset is unknown.
QString DecodeCharsetReplacing(QByteArrayView bytes, QByteArrayView charset, bool* clean);

// Bytes without a charset: UTF-8 when valid, otherwise windows-1252.
QString DecodeUnlabelled(QByteArrayView bytes);

// The same, as UTF-8 bytes (for handing on to a library that takes UTF-8).
QByteArray UnlabelledToUtf8(QByteArrayView bytes);

QString DecodeWindows1252(QByteArrayView bytes);

// Maps the C1 controls U+0080..U+009F, which real text never holds, to the windows-1252
// characters their byte values stand for (what an ISO-8859-1 label almost always meant).
void RepairC1Controls(QString& text);

}  // namespace vp::mime
