/*
 * Decides from a file's first megabyte whether it looks like a mailbox before any scan runs.
 * LookAtMailbox reads a single window and rejects it on a NUL byte in its first kNulWindow bytes.
 * It then walks the window's lines through HoldsAMessageStart, which asks BeginsAMessage about
 * each line start. A file that cannot be opened, or is empty, gets the default answer that it
 * looks like one.
 */
#include "mailbox/mailbox_look.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <array>

namespace vp {

namespace {

constexpr std::array<QByteArrayView, 2> kMessageStarts = {QByteArrayView("From "),
                                                          QByteArrayView("MIME-Version: 1.0")};

bool BeginsAMessage(QByteArrayView line) {
    for (const QByteArrayView start : kMessageStarts) {
        if (line.startsWith(start)) {
            return true;
        }
    }
    return false;
}

// Tests offset 0 and each byte after a line feed; the view runs to the buffer's end, so a start
// cut off by the window's end is not seen.
bool HoldsAMessageStart(const QByteArray& bytes) {
    qsizetype lineStart = 0;
    while (lineStart < bytes.size()) {
        if (BeginsAMessage(QByteArrayView(bytes).sliced(lineStart))) {
            return true;
        }
        const qsizetype lineFeed = bytes.indexOf('\n', lineStart);
        if (lineFeed < 0) {
            break;
        }
        lineStart = lineFeed + 1;
    }
    return false;
}

}  // namespace

MailboxLook LookAtMailbox(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(kLineWindow);
    if (bytes.isEmpty()) {
        return {};
    }
    if (bytes.left(kNulWindow).contains('\0')) {
        return {false, QStringLiteral("its first kilobytes hold binary data")};
    }
    if (!HoldsAMessageStart(bytes)) {
        // A short read means the whole file was looked at, so the reason speaks of the file rather
        // than of its first megabyte.
        return {false, bytes.size() < kLineWindow
                           ? QStringLiteral("no line in it begins a message")
                           : QStringLiteral("no line in its first megabyte begins a message")};
    }
    return {};
}

QString NotAMailboxQuestion(const QString& path, const QString& reason) {
    return QStringLiteral("%1 does not look like a mailbox (%2). Open it anyway?").arg(path, reason);
}

}  // namespace vp
