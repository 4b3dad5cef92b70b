#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/notes/ln_note.h"

namespace vp {

// Where the save job's documents come from, as the database records it: the mailbox file as
// it is now (path, length, modification time) and, per message, its index and a SHA-256 of
// its block. A later run with resume compares against these records.
NsfDocumentSource SourceFileIdentity(const QString& path);

class CMailboxFile;

// The identity of the mailbox a scanner reads, as it is now: of a mailbox file as above; of a
// mailbox of one file per message, the folder's path, the sum of its message files' lengths
// and the latest of their modification times.
NsfDocumentSource MailboxIdentity(const CMailboxFile& scanner);

// SHA-256 of bytes, 64 lower-case hexadecimal digits.
QByteArray Sha256Hex(QByteArrayView bytes);

// True when a record was made from the same file as it is now (path, length, time).
inline bool SameSourceFile(const NsfDocumentSource& record, const NsfDocumentSource& file) {
    return record.path == file.path && record.size == file.size && record.modified == file.modified;
}

}  // namespace vp
