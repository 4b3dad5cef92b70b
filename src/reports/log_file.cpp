/*
 * Writes the log as UTF-16LE text with no byte-order mark: the heading, an empty line, then one CR
 * LF–ended line per row. For rows {"a","b"} the text is heading + CRLF CRLF + "a" CRLF + "b" CRLF.
 */
#include "reports/log_file.h"

#include "reports/utf16_text.h"

namespace vp {

QByteArray LogFileBytes(const QStringList& rows) {
    QString text = LogHeadingText() + QStringLiteral("\r\n\r\n");
    for (const QString& row : rows) {
        text += row + QStringLiteral("\r\n");
    }
    return Utf16LeBytes(text);
}

bool WriteLogFile(const QString& path, const QStringList& rows, QString* error) {
    return WriteWholeFile(path, LogFileBytes(rows), error);
}

}  // namespace vp
