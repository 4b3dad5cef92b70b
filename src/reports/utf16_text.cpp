/*
 * Encodes text as UTF-16LE bytes and writes files through FileWriter. A FileWriter is used by
 * calling Open, then Write as often as needed, then Finish. Each failed step records "Cannot
 * create/write PATH: reason" and returns false, so callers can chain the steps with &&.
 */
#include "reports/utf16_text.h"

#include <QtEndian>

namespace vp {

QByteArray Utf16LeBytes(const QString& text) {
    // Two bytes per code unit. For example, "Ab" gives the four bytes 41 00 62 00 on any host.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

bool FileWriter::Open(const QString& path, QString* error) {
    file_.setFileName(path);
    // Truncate empties an existing file, so an older, longer file leaves no trailing bytes. Failed
    // always returns false, which makes the || give false on failure.
    return file_.open(QIODevice::ReadWrite | QIODevice::Truncate) || Failed("create", error);
}

bool FileWriter::Write(QByteArrayView bytes, QString* error) {
    // A short write counts as a failure, not only a negative return.
    return file_.write(bytes.data(), bytes.size()) == bytes.size() || Failed("write", error);
}

bool FileWriter::Finish(QString* error) {
    if (!file_.flush()) {
        return Failed("write", error);
    }
    file_.close();
    // close() can still fail after a successful flush, so the device error is checked once the
    // file is closed.
    return file_.error() == QFileDevice::NoError || Failed("write", error);
}

bool FileWriter::Failed(const char* what, QString* error) {
    if (error != nullptr) {
        *error = QStringLiteral("Cannot %1 %2: %3")
                     .arg(QLatin1StringView(what), file_.fileName(), file_.errorString());
    }
    return false;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    FileWriter file;
    return file.Open(path, error) && file.Write(bytes, error) && file.Finish(error);
}

}  // namespace vp
