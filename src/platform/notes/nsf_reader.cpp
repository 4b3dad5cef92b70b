/*
 * Reads a store through a read-only connection without changing it, turning rows of the notes,
 * items, attachments, folder and source tables into plain records. Open must succeed first: every
 * public reader except ReadFolderUnids checks for the connection and gives kNsfNoDatabase without
 * it. ReadNotes drives the note reads: it steps a query of note rows and fills each one through
 * ReadNote before handing it to a visitor, so documents can be streamed one at a time. Attachment
 * content goes through ReadAttachmentContent, which hashes and counts each chunk as it passes;
 * WriteAttachment and ExtractAttachments build file output on top of it.
 */
#include "platform/notes/nsf_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>

#include "platform/files/attachment_name.h"
#include "platform/notes/nsf_connection.h"
#include "platform/notes/sha256_digest.h"

namespace vp {

namespace {

// Anything that is not a JSON array, including invalid JSON, gives an empty list, and a non-string
// element gives an empty text.
QStringList ParseTextArray(const QByteArray& json) {
    QStringList texts;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : array) {
        texts << value.toString();
    }
    return texts;
}

// Any kind name other than these three, including an empty one, is read as plain text.
NsfItemKind KindFromName(const QByteArray& kind) {
    if (kind == "textList") {
        return NsfItemKind::TextList;
    }
    if (kind == "time") {
        return NsfItemKind::Time;
    }
    if (kind == "raw") {
        return NsfItemKind::Raw;
    }
    return NsfItemKind::Text;
}

// Loops because write may store fewer bytes than asked; data and size move past what was written.
// An interrupted write is retried. Any other error returns false with errno left for the caller.
// Size 0 writes nothing and returns true.
bool WriteAll(int fd, const char* data, std::int64_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Opens a new file in folder for name, adding " (2)", " (3)", ... before the extension while
// the name is taken. Never follows a link, never replaces a file.
int CreateUniqueFile(const QString& folder, const QString& name, QString* path) {
    // dot > 0 keeps a name that starts with its only dot whole: ".profile" becomes ".profile (2)",
    // while "report.pdf" becomes "report (2).pdf", then "report (3).pdf".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // Tries the bare name and then suffixes 2 to 9999; when every one is taken, the result is -1
    // and path holds the last candidate.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString candidate =
            attempt == 1 ? name : base + QStringLiteral(" (%1)").arg(attempt) + extension;
        *path = folder + u'/' + candidate;
        // O_CREAT with O_EXCL fails with EEXIST when the name exists, a link included, so an
        // existing file is never opened or truncated.
        const int fd = ::open(QFile::encodeName(*path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a taken name moves on to the next candidate; any other error, such as a missing
        // folder or no permission, returns -1 at once.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

NsfReader::NsfReader() = default;
NsfReader::~NsfReader() = default;

NsfStatus NsfReader::Open(const QString& path) {
    // Drops any store opened earlier before opening the new one.
    connection_.reset();
    return nsf::Connection::Open(QFile::encodeName(path), nsf::Connection::Mode::ReadOnly,
                                 &connection_);
}

// Fills the items, attachments, unread mark and source of a note whose noteId is set. It does not
// check for a connection; its callers do.
NsfStatus NsfReader::ReadNote(NsfNoteRecord* note) {
    nsf::Statement items(connection_->Handle(),
                         "SELECT name, kind, type, flags, value FROM items WHERE note_id = ?1 "
                         "ORDER BY seq");
    // Each call prepares its own statements, so they are finalised on return, even when a read
    // ends early.
    if (!items.IsValid()) {
        return nsf::StatusFromSqlite(items.PrepareResult());
    }
    items.BindInt(1, note->noteId);
    int rc;
    while ((rc = items.Step()) == SQLITE_ROW) {
        NsfItemRecord item;
        item.name = items.ColumnText(0);
        item.kind = KindFromName(items.ColumnBytes(1));
        item.type = static_cast<int>(items.ColumnInt(2));
        item.flags = static_cast<std::uint32_t>(items.ColumnInt(3));
        const QByteArray value = items.ColumnBytes(4);
        // A text value is the UTF-8 text itself, while text lists and times are JSON arrays of
        // texts.
        switch (item.kind) {
            case NsfItemKind::Text:
                item.texts << QString::fromUtf8(value);
                break;
            case NsfItemKind::TextList:
            case NsfItemKind::Time:
                item.texts = ParseTextArray(value);
                break;
            case NsfItemKind::Raw:
                item.raw = value;
                break;
        }
        note->items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) {
        return nsf::StatusFromSqlite(rc);
    }
    nsf::Statement attachments(connection_->Handle(),
                               "SELECT attachment_id, name, size, sha256, created FROM attachments "
                               "WHERE note_id = ?1 ORDER BY seq");
    if (!attachments.IsValid()) {
        return nsf::StatusFromSqlite(attachments.PrepareResult());
    }
    attachments.BindInt(1, note->noteId);
    while ((rc = attachments.Step()) == SQLITE_ROW) {
        note->attachments.push_back({attachments.ColumnInt(0), attachments.ColumnText(1),
                                     attachments.ColumnInt(2), attachments.ColumnText(3),
                                     attachments.ColumnText(4)});
    }
    if (rc != SQLITE_DONE) {
        return nsf::StatusFromSqlite(rc);
    }
    // A store of format version 2 has no table of unread documents.
    nsf::Statement unread(connection_->Handle(),
                          "SELECT 1 FROM unread_documents WHERE note_id = ?1");
    // When the statement does not prepare, the table is taken as missing, and unread keeps the
    // value the caller gave it.
    if (unread.IsValid()) {
        unread.BindInt(1, note->noteId);
        rc = unread.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return nsf::StatusFromSqlite(rc);
        }
        note->unread = rc == SQLITE_ROW;
    }
    // A store of format version 1 has no table of sources.
    nsf::Statement source(connection_->Handle(),
                          "SELECT path, size, modified, message_index, sha256 "
                          "FROM document_sources WHERE note_id = ?1");
    // Any prepare failure here is treated as an older store without sources, and the note is
    // returned without one.
    if (!source.IsValid()) {
        return kNsfOk;
    }
    source.BindInt(1, note->noteId);
    rc = source.Step();
    // A note has at most one source row read; only the first row is used.
    if (rc == SQLITE_ROW) {
        note->source =
            NsfDocumentSource{source.ColumnBytes(0), source.ColumnInt(1), source.ColumnBytes(2),
                              source.ColumnInt(3), source.ColumnBytes(4)};
        return kNsfOk;
    }
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

NsfStatus NsfReader::ReadUnreadUnids(const std::function<NsfStatus(const QString&)>& visit,
                                     std::int64_t folderId) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    nsf::Statement unids(connection_->Handle(),
                         folderId == 0 ? "SELECT n.unid FROM unread_documents u JOIN notes n "
                                         "ON n.note_id = u.note_id ORDER BY n.note_id"
                                       : "SELECT n.unid FROM unread_documents u JOIN notes n "
                                         "ON n.note_id = u.note_id JOIN folder_entries f "
                                         "ON f.note_id = u.note_id WHERE f.folder_id = ?1 "
                                         "ORDER BY n.note_id");
    if (!unids.IsValid()) {
        // Any failure to prepare is treated as a missing table, not reported as an error.
        return kNsfOk;  // a store of format version 2 or older: no document is unread
    }
    if (folderId != 0) {
        unids.BindInt(1, folderId);
    }
    int rc;
    while ((rc = unids.Step()) == SQLITE_ROW) {
        if (const NsfStatus status = visit(unids.ColumnText(0)); status != kNsfOk) {
            return status;
        }
    }
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

// parameter 0 means the SQL has no ?1 to bind, so a folder id of 0 cannot be passed as a
// parameter.
NsfStatus NsfReader::ReadNotes(const char* sql, std::int64_t parameter,
                               const std::function<NsfStatus(NsfNoteRecord&)>& visit) {
    nsf::Statement notes(connection_->Handle(), sql);
    if (!notes.IsValid()) {
        return nsf::StatusFromSqlite(notes.PrepareResult());
    }
    if (parameter != 0) {
        notes.BindInt(1, parameter);
    }
    int rc;
    // The note query stays active while ReadNote prepares and steps other statements on the same
    // connection for each row.
    while ((rc = notes.Step()) == SQLITE_ROW) {
        NsfNoteRecord note;
        note.noteId = notes.ColumnInt(0);
        note.unid = notes.ColumnText(1);
        note.noteClass = notes.ColumnText(2);
        note.name = notes.ColumnText(3);
        note.created = notes.ColumnText(4);
        note.modified = notes.ColumnText(5);
        // A failure while reading one note ends the walk; notes visited before it stay with the
        // visitor.
        if (const NsfStatus status = ReadNote(&note); status != kNsfOk) {
            return status;
        }
        // The visitor gets a mutable record, so it may move the note out, as ReadOverview does.
        if (const NsfStatus status = visit(note); status != kNsfOk) {
            return status;
        }
    }
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

NsfStatus NsfReader::ReadOverview(NsfContents* contents) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    *contents = NsfContents();
    {
        nsf::Statement info(connection_->Handle(),
                            "SELECT title, format_version, database_id, replica_id, created "
                            "FROM database_info WHERE id = 1");
        // A missing row 1, or a statement that does not prepare, is reported as kNsfCorrupt.
        if (!info.IsValid() || info.Step() != SQLITE_ROW) {
            return kNsfCorrupt;
        }
        contents->title = info.ColumnText(0);
        contents->formatVersion = static_cast<int>(info.ColumnInt(1));
        contents->databaseId = info.ColumnText(2);
        contents->replicaId = info.ColumnText(3);
        contents->created = info.ColumnText(4);
    }
    NsfStatus status = ReadNotes(
        "SELECT note_id, unid, note_class, name, created, modified FROM notes "
        "WHERE note_class <> 'document' ORDER BY note_id",
        0, [contents](NsfNoteRecord& note) {
            contents->design.push_back(std::move(note));
            return kNsfOk;
        });
    if (status != kNsfOk) {
        return status;
    }
    // One statement serves every folder: Reset before each new binding lets the same prepared SQL
    // be stepped again.
    nsf::Statement entries(connection_->Handle(),
                           "SELECT note_id FROM folder_entries WHERE folder_id = ?1 "
                           "ORDER BY note_id");
    if (!entries.IsValid()) {
        return nsf::StatusFromSqlite(entries.PrepareResult());
    }
    // Folders are listed in the note id order of the design notes, with each folder's documents in
    // ascending note id order.
    for (const NsfNoteRecord& note : contents->design) {
        if (note.noteClass != QStringLiteral("folder")) {
            continue;
        }
        NsfFolderRecord folder;
        folder.noteId = note.noteId;
        folder.name = note.name;
        entries.Reset();
        entries.BindInt(1, note.noteId);
        int rc;
        while ((rc = entries.Step()) == SQLITE_ROW) {
            folder.documents.push_back(entries.ColumnInt(0));
        }
        if (rc != SQLITE_DONE) {
            return nsf::StatusFromSqlite(rc);
        }
        contents->folders.push_back(std::move(folder));
    }
    return kNsfOk;
}

NsfStatus NsfReader::ReadDocuments(const std::function<NsfStatus(const NsfNoteRecord&)>& visit,
                                   std::int64_t folderId) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    const char* sql =
        folderId == 0 ? "SELECT note_id, unid, note_class, name, created, modified FROM notes "
                        "WHERE note_class = 'document' ORDER BY note_id"
                      : "SELECT n.note_id, n.unid, n.note_class, n.name, n.created, n.modified "
                        "FROM notes n JOIN folder_entries f ON f.note_id = n.note_id "
                        "WHERE f.folder_id = ?1 AND n.note_class = 'document' ORDER BY n.note_id";
    // Wraps visit because ReadNotes hands out a mutable record, while this caller's visitor takes
    // a const one.
    return ReadNotes(sql, folderId, [&visit](NsfNoteRecord& note) { return visit(note); });
}

NsfStatus NsfReader::CountDocuments(std::int64_t folderId, std::int64_t* count) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    // With folderId 0 every document is counted; otherwise only the documents filed in that folder
    // are counted, matching the rows ReadDocuments visits.
    nsf::Statement select(connection_->Handle(),
                          folderId == 0
                              ? "SELECT count(*) FROM notes WHERE note_class = 'document'"
                              : "SELECT count(*) FROM notes n JOIN folder_entries f ON f.note_id = "
                                "n.note_id WHERE f.folder_id = ?1 AND n.note_class = 'document'");
    if (!select.IsValid()) {
        return nsf::StatusFromSqlite(select.PrepareResult());
    }
    if (folderId != 0) {
        select.BindInt(1, folderId);
    }
    const int rc = select.Step();
    // A count query always returns one row, so anything else is an error code.
    if (rc != SQLITE_ROW) {
        return nsf::StatusFromSqlite(rc);
    }
    *count = select.ColumnInt(0);
    return kNsfOk;
}

// A folder id with no entries visits nothing and returns kNsfOk.
NsfStatus NsfReader::ReadFolderUnids(std::int64_t folderId,
                                     const std::function<NsfStatus(const QString&)>& visit) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    nsf::Statement unids(
        connection_->Handle(),
        "SELECT n.unid FROM folder_entries f JOIN notes n ON n.note_id = f.note_id "
        "WHERE f.folder_id = ?1 AND n.note_class = 'document' ORDER BY n.note_id");
    if (!unids.IsValid()) {
        return nsf::StatusFromSqlite(unids.PrepareResult());
    }
    unids.BindInt(1, folderId);
    int rc;
    while ((rc = unids.Step()) == SQLITE_ROW) {
        if (const NsfStatus status = visit(unids.ColumnText(0)); status != kNsfOk) {
            return status;
        }
    }
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

NsfStatus NsfReader::ReadContents(NsfContents* contents) {
    if (const NsfStatus status = ReadOverview(contents); status != kNsfOk) {
        return status;
    }
    // Each document is copied into contents, because the visitor receives a const record.
    return ReadDocuments([contents](const NsfNoteRecord& note) {
        contents->documents.push_back(note);
        return kNsfOk;
    });
}

NsfStatus NsfReader::ReadAttachmentContent(const NsfAttachmentRecord& attachment,
                                           const std::function<bool(QByteArrayView)>& sink) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    nsf::Statement chunks(connection_->Handle(),
                          "SELECT data FROM attachment_chunks WHERE attachment_id = ?1 "
                          "ORDER BY chunk_index");
    if (!chunks.IsValid()) {
        return nsf::StatusFromSqlite(chunks.PrepareResult());
    }
    chunks.BindInt(1, attachment.attachmentId);
    Sha256Digest hash;
    std::int64_t total = 0;
    int rc;
    // Chunks arrive in chunk_index order, and each one is hashed before sink sees it, so the
    // digest covers exactly what was handed out.
    while ((rc = chunks.Step()) == SQLITE_ROW) {
        std::int64_t size = 0;
        const auto* data = static_cast<const char*>(chunks.ColumnBlob(0, &size));
        const QByteArrayView piece(data, size);
        hash.AddData(piece);
        // A sink that refuses a piece stops the read before its size is added to total.
        if (!sink(piece)) {
            return kNsfCannotWriteFile;
        }
        total += size;
    }
    if (rc != SQLITE_DONE) {
        return nsf::StatusFromSqlite(rc);
    }
    // The check runs only after every chunk has gone to sink, so on kNsfCorrupt the sink has
    // already received the bad content and must discard it. A missing chunk shows up here as a
    // size mismatch.
    if (total != attachment.size || QString::fromLatin1(hash.HexResult()) != attachment.sha256) {
        return kNsfCorrupt;
    }
    return kNsfOk;
}

NsfStatus NsfReader::WriteAttachment(const NsfAttachmentRecord& attachment, int fd) {
    bool diskFull = false;
    // errno is read right after the failed write, before anything else can change it.
    const NsfStatus status =
        ReadAttachmentContent(attachment, [fd, &diskFull](QByteArrayView piece) {
            if (WriteAll(fd, piece.data(), piece.size())) {
                return true;
            }
            diskFull = errno == ENOSPC;
            return false;
        });
    if (status != kNsfOk) {
        // A write that failed for a full disk replaces the kNsfCannotWriteFile that a refused
        // piece gives with kNsfDiskFull; other failures pass through unchanged.
        return diskFull ? kNsfDiskFull : status;
    }
    // The content is flushed to disk before success is reported.
    return ::fsync(fd) == 0 ? kNsfOk : kNsfCannotWriteFile;
}

NsfStatus NsfReader::ExtractAttachments(std::int64_t noteId, const QString& folder,
                                        QStringList* written) {
    if (!connection_) {
        return kNsfNoDatabase;
    }
    NsfNoteRecord note;
    {
        // Checks first that the note exists: ReadNote of an unknown id would succeed with no
        // attachments, and the caller would not learn of the bad id.
        nsf::Statement find(connection_->Handle(), "SELECT 1 FROM notes WHERE note_id = ?1");
        if (!find.IsValid()) {
            return nsf::StatusFromSqlite(find.PrepareResult());
        }
        find.BindInt(1, noteId);
        const int rc = find.Step();
        if (rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? kNsfNoteNotFound : nsf::StatusFromSqlite(rc);
        }
    }
    note.noteId = noteId;
    if (const NsfStatus status = ReadNote(&note); status != kNsfOk) {
        return status;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        return kNsfCannotWriteFile;
    }
    for (const NsfAttachmentRecord& attachment : note.attachments) {
        QString path;
        // SafeAttachmentFileName turns the stored name into a file name, and CreateUniqueFile then
        // picks the first free variant of it.
        const int fd = CreateUniqueFile(folder, SafeAttachmentFileName(attachment.name), &path);
        if (fd < 0) {
            return kNsfCannotWriteFile;
        }
        const NsfStatus status = WriteAttachment(attachment, fd);
        ::close(fd);
        if (status != kNsfOk) {
            // Only the file that failed is removed. Files written earlier stay on disk and in
            // written, so the caller can find them.
            QFile::remove(path);
            return status;
        }
        if (written != nullptr) {
            written->append(path);
        }
    }
    return kNsfOk;
}

}  // namespace vp
