#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace vp {

// text as UTF-16 little-endian bytes, two per code unit, with no byte-order mark and no
// terminating zero (whatever the byte order of the machine).
QByteArray Utf16LeBytes(const QString& text);

// A file created (or emptied) and written piece by piece. Each step that fails says why in
// *error (which may be null), naming the file: "Cannot create PATH: reason" or "Cannot write
// PATH: reason".
class FileWriter {
public:
    bool Open(const QString& path, QString* error);
    bool Write(QByteArrayView bytes, QString* error);
    // Flushes and closes the file; true when every byte reached it.
    bool Finish(QString* error);

private:
    bool Failed(const char* what, QString* error);

    QFile file_;
};

// Creates (or empties) the file at path and writes bytes into it in one piece. False with the
// reason in *error (which may be null) when the file cannot be created or written.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace vp
