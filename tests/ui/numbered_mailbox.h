#pragma once

#include <QFile>
#include <QString>

// Writes an MBOX file of count short messages, "Note 1" to "Note <count>" with bodies "Body 1"
// and so on, all from one sender; false when the file cannot be written whole.
inline bool WriteNumberedMailbox(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (int i = 1; i <= count; ++i) {
        const QByteArray message =
            QStringLiteral("From a@example.org Mon Jan  5 09:12:00 2004\n"
                           "From: a@example.org\nSubject: Note %1\n\nBody %1\n\n")
                .arg(i)
                .toUtf8();
        if (file.write(message) != message.size()) {
            return false;
        }
    }
    return file.flush();
}
