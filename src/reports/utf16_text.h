#pragma once

#include <QByteArray>
#include <QString>

namespace vp {

// text as UTF-16 little-endian bytes, two per code unit, with no byte-order mark and no
// terminating zero (whatever the byte order of the machine).
QByteArray Utf16LeBytes(const QString& text);

// Creates (or empties) the file at path and writes bytes into it in one piece. False with the
// reason in *error (which may be null) when the file cannot be created or written.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace vp
