/*
 * Builds the identity a save records for the mailbox it reads: absolute path, length and UTC
 * modification time. For a mailbox of message files, it uses the folder's path, the summed file
 * lengths and the latest file time. It also gives the hex SHA-256 of a message's bytes.
 */
#include "nsfexport/message_source.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "mailbox/mailbox_file.h"
#include "platform/notes/sha256_digest.h"

namespace vp {

NsfDocumentSource SourceFileIdentity(const QString& path) {
    const QFileInfo info(path);
    NsfDocumentSource source;
    source.path = QFile::encodeName(info.absoluteFilePath());
    source.size = info.size();
    // UTC with milliseconds makes the text independent of the local time zone, so an untouched
    // file gives the same string on every run and SameSourceFile matches it byte for byte.
    source.modified = info.lastModified().toUTC().toString(Qt::ISODateWithMs).toUtf8();
    return source;
}

NsfDocumentSource MailboxIdentity(const CMailboxFile& scanner) {
    if (!scanner.IsMessageFiles()) {
        return SourceFileIdentity(scanner.Path());
    }
    NsfDocumentSource source;
    source.path = QFile::encodeName(QFileInfo(scanner.Path()).absoluteFilePath());
    QDateTime latest;
    for (std::size_t i = 0; i < scanner.MessageCount(); ++i) {
        const QFileInfo info(scanner.MessageFilePath(i));
        source.size += info.size();
        const QDateTime modified = info.lastModified();
        // The first file's time seeds latest; after that, only a strictly later time replaces it.
        if (!latest.isValid() || modified > latest) {
            latest = modified;
        }
    }
    // With no message files there is no valid time, so "-" stands in and the identity still
    // compares equal between runs.
    source.modified =
        latest.isValid() ? latest.toUTC().toString(Qt::ISODateWithMs).toUtf8() : QByteArray("-");
    return source;
}

QByteArray Sha256Hex(QByteArrayView bytes) {
    return Sha256Digest::Hex(bytes);
}

}  // namespace vp
