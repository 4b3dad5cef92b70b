/*
 * Keeps a note's changes in its shared NoteImpl until Save writes them to the SQLite store:
 * AddItem queues items and the names they replace, SetSource and SetUnread queue document
 * metadata, and CreateAttachment copies file content at once into chunk rows that belong to no
 * note. Save then writes the notes row, items, source and unread mark and links the staged
 * attachments in one transaction, and clears the queues on success. Attachments that are never
 * saved are deleted by DropStagedAttachments when the last holder of the NoteImpl goes. Every
 * public method checks the caller and the open database through CheckNote or CheckCaller before it
 * touches the connection. LNViewFolder reads the sources of filed documents and adds folder
 * entries directly, without Save.
 */
#include "platform/notes/ln_note.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

#include "platform/notes/nsf_connection.h"
#include "platform/notes/nsf_handles.h"
#include "platform/notes/sha256_digest.h"

namespace vp {

namespace nsf {

// Gives the text stored in the note_class column; a value outside the four enumerators falls
// through to "document".
const char* NoteClassName(NoteClass noteClass) {
    switch (noteClass) {
        case NoteClass::Document:
            return "document";
        case NoteClass::Form:
            return "form";
        case NoteClass::View:
            return "view";
        case NoteClass::Folder:
            return "folder";
    }
    return "document";
}

// Deletes staged attachments in one transaction of their own, chunks before their row. The note_id
// IS NULL condition spares an attachment that a Save has already linked. Step results are not
// checked, and a failed commit is rolled back.
void DropStagedAttachments(Connection& connection, const std::vector<std::int64_t>& ids) {
    if (ids.empty() || connection.BeginWork() != kNsfOk) {
        return;  // what stays behind goes at the next Open
    }
    Statement* chunks = connection.Cached("DELETE FROM attachment_chunks WHERE attachment_id = ?1");
    Statement* rows =
        connection.Cached("DELETE FROM attachments WHERE attachment_id = ?1 AND note_id IS NULL");
    if (chunks == nullptr || rows == nullptr) {
        connection.RollbackWork();
        return;
    }
    // The inner block ends the chunks statement's use before the rows statement runs for the same
    // id.
    for (std::int64_t id : ids) {
        {
            StatementUse use(chunks);
            chunks->BindInt(1, id);
            chunks->Step();
        }
        StatementUse use(rows);
        rows->BindInt(1, id);
        rows->Step();
    }
    if (connection.CommitWork() != kNsfOk) {
        connection.RollbackWork();
    }
}

// Undoes the rows a first Save added, for RollbackNewRows in Save; returns false at the first
// statement that cannot be prepared or does not finish, and the statements after it are then not
// run.
bool DeleteNewNote(Connection& connection, std::int64_t noteId) {
    if (noteId == 0) {
        return true;  // its first row was never written
    }
    // Children first: their foreign keys name the note. Attachments copied in before Save go
    // back to waiting for a note, as a rolled back Save leaves them.
    for (const char* sql : {"DELETE FROM items WHERE note_id = ?1",
                            "UPDATE attachments SET note_id = NULL, seq = NULL WHERE note_id = ?1",
                            "DELETE FROM document_sources WHERE note_id = ?1",
                            "DELETE FROM unread_documents WHERE note_id = ?1",
                            "DELETE FROM notes WHERE note_id = ?1"}) {
        Statement* statement = connection.Cached(sql);
        if (statement == nullptr) {
            return false;
        }
        StatementUse use(statement);
        statement->BindInt(1, noteId);
        if (statement->Step() != SQLITE_DONE) {
            return false;
        }
    }
    return true;
}

// Runs when the last holder of the note goes; attachments copied in but never linked by Save are
// removed, but only while the database still has a connection.
NoteImpl::~NoteImpl() {
    if (!stagedAttachments.empty() && database && database->connection) {
        DropStagedAttachments(*database->connection, stagedAttachments);
    }
}

}  // namespace nsf

namespace {

// Chunks copied in per transaction while an attachment is staged: the write-ahead log stays
// small however large the file is.
constexpr int kChunksPerTransaction = 32;
// From this size on a file is copied in with the rollback journal (see JournalForLargeCopy).
constexpr qint64 kLargeAttachment = 16 * 1024 * 1024;

// With the write-ahead log every new page is written to the log and later read back and
// written again into the file; with the rollback journal a page added at the end of the file
// is written once. For a large attachment that is most of the cost, so the copy switches
// journals for its length, when no other connection has the file open. A crash meanwhile
// is safe either way: the chunks belong to no note until Save.
class JournalForLargeCopy {
public:
    // switched_ is set only when the switch to the rollback journal succeeded, so the destructor
    // restores the write-ahead log only for a copy that actually left it.
    JournalForLargeCopy(nsf::Connection& connection, bool large) : connection_(connection) {
        switched_ = large && connection_.SetJournalMode("delete");
    }
    ~JournalForLargeCopy() {
        if (switched_) {
            connection_.SetJournalMode("wal");
        }
    }
    JournalForLargeCopy(const JournalForLargeCopy&) = delete;
    JournalForLargeCopy& operator=(const JournalForLargeCopy&) = delete;

private:
    nsf::Connection& connection_;
    bool switched_ = false;
};

// Checks run in order: the caller, then a bound note, then an open database, so a null note
// reports kNsfNoNote even when no database is open.
NsfStatus CheckNote(const std::shared_ptr<nsf::NoteImpl>& impl) {
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!impl) {
        return kNsfNoNote;
    }
    if (!impl->database || !impl->database->connection) {
        return kNsfDatabaseNotOpen;
    }
    return kNsfOk;
}

// Only the two option bits are allowed, and not both together: 0 and kItemAppend pass, while
// kItemAppend | kItemReplace and 0x1 fail.
bool IsValidOptions(std::uint32_t options) {
    return (options & ~(kItemAppend | kItemReplace)) == 0 &&
           options != (kItemAppend | kItemReplace);
}

// Compact JSON, so {"a","b"} becomes ["a","b"] with no spaces.
QByteArray JsonTextArray(const QStringList& texts) {
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

// Runs a cached statement that returns nothing; the statement is reset afterwards.
template <typename BindFn>
int RunCached(nsf::Connection& connection, const char* sql, BindFn bind) {
    nsf::Statement* statement = connection.Cached(sql);
    if (statement == nullptr) {
        return SQLITE_ERROR;
    }
    nsf::StatementUse use(statement);
    bind(*statement);
    return statement->Step();
}

// The queries return coalesce(max(seq) + 1, 0): stored seqs 0 to 4 give 5, and no rows give 0. -1
// means the query failed or returned no row.
std::int64_t NextSequence(nsf::Connection& connection, const char* sql, std::int64_t noteId) {
    nsf::Statement* statement = connection.Cached(sql);
    if (statement == nullptr) {
        return -1;
    }
    nsf::StatementUse use(statement);
    statement->BindInt(1, noteId);
    return statement->Step() == SQLITE_ROW ? statement->ColumnInt(0) : -1;
}

}  // namespace

// Copies share one NoteImpl, so a change made through one copy is seen by the others.
LNNote::LNNote() = default;
LNNote::~LNNote() = default;
LNNote::LNNote(const LNNote&) = default;
LNNote& LNNote::operator=(const LNNote&) = default;

bool LNNote::IsNull() const {
    return !impl_;
}

// 0 both for a null note and for one that was never saved.
std::int64_t LNNote::GetNoteID() const {
    return impl_ ? impl_->noteId : 0;
}

LNString LNNote::GetUniversalID() const {
    return impl_ ? LNString(impl_->unid) : LNString();
}

namespace {

bool IsUniversalId(const QString& unid) {
    // Thirty-two hex digits of either case; SetIdentity stores them uppercased.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return pattern.match(unid).hasMatch();
}

// Empty means that Save uses the current time. Otherwise the text must be UTC with milliseconds,
// as in "2009-03-07T14:05:09.000Z", and the QDateTime parse rejects values such as month 13 that
// still match the pattern.
bool IsStoreTime(const QString& time) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    return time.isEmpty() || (pattern.match(time).hasMatch() &&
                              QDateTime::fromString(time, Qt::ISODateWithMs).isValid());
}

}  // namespace

// Only for a note that was never saved (noteId 0). created and modified are bound by Save in place
// of the current time; unid replaces the one the note had.
NsfStatus LNNote::SetIdentity(const QString& unid, const QString& created,
                              const QString& modified) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (impl_->noteId != 0 || !IsUniversalId(unid) || !IsStoreTime(created) ||
        !IsStoreTime(modified)) {
        return kNsfInvalidArgument;
    }
    impl_->unid = unid.toUpper().toLatin1();
    impl_->created = created.toLatin1();
    impl_->modified = modified.toLatin1();
    return kNsfOk;
}

// A single entry is stored as its own bytes under the text type. Any other count, zero included,
// becomes a JSON array under the text-list type, so no entries give "[]".
NsfStatus LNNote::CreateItem(const LNString& name, const LNText& value, std::uint32_t flags,
                             std::uint32_t options, LNItem* item) {
    if (value.GetCount() == 1) {
        return AddItem(name, NsfItemKind::Text, kNsfTypeText, value[0].Bytes(), flags, options,
                       item);
    }
    QStringList texts;
    for (const LNString& entry : value.Entries()) {
        texts << entry.ToQString();
    }
    return AddItem(name, NsfItemKind::TextList, kNsfTypeTextList, JsonTextArray(texts), flags,
                   options, item);
}

// An empty list is rejected. Two values produce ["2009-03-07","2009-03-07T14:05:09.25"].
NsfStatus LNNote::CreateItem(const LNString& name, const LNDatetimes& value, std::uint32_t flags,
                             std::uint32_t options, LNItem* item) {
    if (value.GetCount() == 0) {
        return kNsfInvalidArgument;
    }
    // An ISO date-time text holds digits, '-', ':', 'T' and '.' only: nothing that JSON
    // escapes, so the array is written as it stands.
    QByteArray json;
    // Each entry takes at most 22 characters plus two quotes and a comma, so 26 per entry and the
    // brackets cover the whole array. This only sizes the reserve.
    json.reserve(static_cast<qsizetype>(value.GetCount()) * 26 + 2);
    json += '[';
    for (std::size_t i = 0; i < value.GetCount(); ++i) {
        if (i > 0) {
            json += ',';
        }
        json += '"';
        json += value[i].ToIsoText().toLatin1();
        json += '"';
    }
    json += ']';
    return AddItem(name, NsfItemKind::Time, kNsfTypeTime, std::move(json), flags, options, item);
}

// Null data is accepted when the length is 0 and gives an empty value. The type number is kept as
// given.
NsfStatus LNNote::CreateItem(const LNString& name, std::uint16_t type, const void* data,
                             std::uint32_t length, std::uint32_t flags, std::uint32_t options,
                             LNItem* item) {
    if (data == nullptr && length != 0) {
        return kNsfInvalidArgument;
    }
    return AddItem(name, NsfItemKind::Raw, type,
                   QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length)),
                   flags, options, item);
}

// Items are only queued here; nothing reaches the file before Save. The item holder is filled only
// on success, and its size is the byte length of the stored form, which is the JSON text for lists
// and times.
NsfStatus LNNote::AddItem(const LNString& name, NsfItemKind kind, std::uint16_t type,
                          QByteArray value, std::uint32_t flags, std::uint32_t options,
                          LNItem* item) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (name.IsEmpty() || !IsValidOptions(options)) {
        return kNsfInvalidArgument;
    }
    // Pending items of that name are dropped from memory. For a saved note the name is also
    // recorded so that Save deletes the stored items; an unsaved note has none stored.
    if ((options & kItemReplace) != 0) {
        std::erase_if(impl_->items, [&name](const nsf::PendingItem& pending) {
            return pending.name == name.Bytes();
        });
        if (impl_->noteId != 0) {
            impl_->replacedNames.push_back(name.Bytes());
        }
    }
    const auto size = static_cast<std::uint32_t>(value.size());
    // This push happens after the removal above, so the replacing item itself stays queued. Save
    // deletes replaced names before it inserts, so the item also survives in the file.
    impl_->items.push_back({name.Bytes(), kind, type, flags, std::move(value)});
    if (item != nullptr) {
        item->name_ = name;
        item->kind_ = kind;
        item->type_ = type;
        item->flags_ = flags;
        item->size_ = size;
    }
    return kNsfOk;
}

// Only embedding is supported; embed false is kNsfInvalidArgument. The path is turned into a
// QString with QFile::decodeName.
NsfStatus LNNote::CreateAttachment(const LNString& path, const LNString& attachmentName, bool embed,
                                   LNAttachment* attachment) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (path.IsEmpty() || !embed) {
        return kNsfInvalidArgument;
    }
    const QString filePath = QFile::decodeName(path.Bytes());
    QFile file(filePath);
    if (!QFileInfo(filePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        return kNsfCannotReadFile;
    }
    QByteArray name = attachmentName.Bytes();
    // With no name given, the part after the last '/' is used: "/tmp/a.pdf" gives "a.pdf".
    if (name.isEmpty()) {
        name = path.Bytes().mid(path.Bytes().lastIndexOf('/') + 1);
        if (name.isEmpty()) {
            return kNsfInvalidArgument;
        }
    }
    // The file's size is the expected size. QFile::read returns -1 on an error, which the copy
    // below reports as kNsfCannotReadFile.
    return CreateAttachment(
        LNString(name), file.size(),
        [&file](char* buffer, std::int64_t size) -> std::int64_t {
            return file.read(buffer, size);
        },
        attachment);
}

// Copies content from read into chunk rows of a new attachments row with no note. The row is
// linked to the note at Save and is dropped here on failure, or by DropStagedAttachments if no
// Save links it. The size and the SHA-256 are written only once the content has ended.
NsfStatus LNNote::CreateAttachment(const LNString& attachmentName, std::int64_t expectedSize,
                                   const LNContentReader& read, LNAttachment* attachment) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    const QByteArray name = attachmentName.Bytes();
    if (name.isEmpty()) {
        return kNsfInvalidArgument;
    }

    nsf::Connection& connection = *impl_->database->connection;
    const bool large = expectedSize >= kLargeAttachment;
    // A lost batch is not committed here; the copy then runs without switching journals, and its
    // owner learns of the loss from CommitBatch.
    if (large && connection.InBatch() && !connection.BatchLost()) {
        // A large copy commits as it goes (below); the batch in hand is committed first so
        // that no document of it is ever half in the file. A failure here loses the batch,
        // which its owner learns from CommitBatch.
        if (connection.CommitBatch() != kNsfOk) {
            return kNsfStorageError;
        }
    }
    const JournalForLargeCopy journal(connection, large && !connection.BatchLost());
    // The attachment row and its first chunks share one transaction with the batch in hand, if
    // any.
    NsfStatus status = connection.BeginWork();
    if (status != kNsfOk) {
        return status;
    }
    const QByteArray created = nsf::NowText();
    int rc = RunCached(connection,
                       "INSERT INTO attachments (note_id, seq, name, size, sha256, chunk_size, "
                       "created) VALUES (NULL, NULL, ?1, 0, '', ?2, ?3)",
                       [&](nsf::Statement& s) {
                           s.BindText(1, name);
                           s.BindInt(2, nsf::kChunkSize);
                           s.BindText(3, created);
                       });
    if (rc != SQLITE_DONE) {
        connection.RollbackWork();
        return nsf::StatusFromSqlite(rc);
    }
    // The id of the attachments row inserted just above on this connection.
    const std::int64_t attachmentId = sqlite3_last_insert_rowid(connection.Handle());

    // From here a failure must remove what was copied in so far.
    auto fail = [&](NsfStatus failure) {
        connection.RollbackWork();
        nsf::DropStagedAttachments(connection, {attachmentId});
        return failure;
    };
    Sha256Digest hash;
    // A small attachment needs a buffer of its own size only, not a whole chunk's.
    const std::int64_t bufferSize =
        expectedSize >= 0 && expectedSize < nsf::kChunkSize ? expectedSize + 1 : nsf::kChunkSize;
    QByteArray buffer(static_cast<qsizetype>(bufferSize), Qt::Uninitialized);
    std::int64_t size = 0;
    for (std::int64_t chunk = 0;; ++chunk) {
        std::int64_t filled = 0;
        while (filled < nsf::kChunkSize) {
            // The buffer is full before a chunk is, so the reader delivered more than expected; it
            // grows to a whole chunk once.
            if (filled == buffer.size()) {
                buffer.resize(static_cast<qsizetype>(nsf::kChunkSize));  // longer than said
            }
            const std::int64_t got = read(buffer.data() + filled, buffer.size() - filled);
            if (got < 0) {
                return fail(kNsfCannotReadFile);
            }
            if (got == 0) {
                break;
            }
            filled += got;
        }
        // Chunk 0 is always stored, even when empty, so an empty attachment has one chunk row.
        // Content of exactly one chunk stops here at chunk 1 without storing an empty second
        // chunk.
        if (filled == 0 && chunk > 0) {
            break;
        }
        hash.AddData(QByteArrayView(buffer.constData(), filled));
        rc = RunCached(connection,
                       "INSERT INTO attachment_chunks (attachment_id, chunk_index, data) "
                       "VALUES (?1, ?2, ?3)",
                       [&](nsf::Statement& s) {
                           s.BindInt(1, attachmentId);
                           s.BindInt(2, chunk);
                           s.BindBlob(3, buffer.constData(), filled);
                       });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
        size += filled;
        // A short chunk means that the reader reached the end.
        if (filled < nsf::kChunkSize) {
            break;
        }
        // Every 32 chunks the work is committed so that the write-ahead log stays small. Inside a
        // batch this happens only for a large copy, and it commits the batch as well; a small copy
        // inside a batch stays in the batch's transaction.
        if ((large || !connection.InBatch()) && (chunk + 1) % kChunksPerTransaction == 0) {
            status = connection.CommitWork();
            if (status == kNsfOk && connection.InBatch()) {
                status = connection.CommitBatch();
            }
            if (status == kNsfOk) {
                status = connection.BeginWork();
            }
            if (status != kNsfOk) {
                return fail(status);
            }
        }
    }
    // Replaces the placeholder size 0 and empty hash inserted above.
    const QByteArray sha256 = hash.HexResult();
    rc = RunCached(connection,
                   "UPDATE attachments SET size = ?1, sha256 = ?2 WHERE attachment_id = ?3",
                   [&](nsf::Statement& s) {
                       s.BindInt(1, size);
                       s.BindText(2, sha256);
                       s.BindInt(3, attachmentId);
                   });
    if (rc != SQLITE_DONE) {
        return fail(nsf::StatusFromSqlite(rc));
    }
    status = connection.CommitWork();
    if (status != kNsfOk) {
        return fail(status);
    }
    // The id is recorded only after the final commit; Save links it to the note and the destructor
    // drops it otherwise.
    impl_->stagedAttachments.push_back(attachmentId);
    if (attachment != nullptr) {
        attachment->name_ = LNString(name);
        attachment->size_ = size;
        attachment->sha256_ = QString::fromLatin1(sha256);
    }
    return kNsfOk;
}

// No flags are supported yet. A new note inserts its notes row and a saved one updates modified.
// Both then add the queued items after the highest stored seq, link staged attachments and write
// the source and unread mark, all in one transaction.
NsfStatus LNNote::Save(std::uint32_t flags) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (flags != 0) {
        return kNsfInvalidArgument;
    }
    nsf::NoteImpl& note = *impl_;
    nsf::Connection& connection = *note.database->connection;
    // A new note only adds rows: it needs no savepoint, whose journal would copy every page
    // the note touches; a failure deletes what the note added instead.
    const bool adding = note.noteId == 0;
    NsfStatus status = adding ? connection.BeginNewRows() : connection.BeginWork();
    if (status != kNsfOk) {
        return status;
    }
    std::int64_t noteId = note.noteId;
    // noteId is captured by reference: if the notes insert fails it is still 0 and DeleteNewNote
    // has nothing to delete, and once the insert succeeds it holds the new id that DeleteNewNote
    // removes.
    auto fail = [&](NsfStatus failure) {
        if (!adding) {
            connection.RollbackWork();
        } else {
            connection.RollbackNewRows([&] { return nsf::DeleteNewNote(connection, noteId); });
        }
        return failure;
    };
    const QByteArray now = nsf::NowText();
    std::int64_t itemSeq = 0;
    std::int64_t attachmentSeq = 0;
    int rc;
    if (noteId == 0) {
        rc = RunCached(
            connection,
            "INSERT INTO notes (unid, note_class, name, created, modified) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            [&](nsf::Statement& s) {
                s.BindText(1, note.unid);
                // fromRawData wraps the literal without copying; the literal lives for the whole
                // program.
                s.BindText(2, QByteArray::fromRawData(nsf::NoteClassName(note.noteClass),
                                                      qstrlen(nsf::NoteClassName(note.noteClass))));
                // Documents carry no name; views and folders store theirs.
                if (note.noteClass == nsf::NoteClass::Document) {
                    s.BindNull(3);
                } else {
                    s.BindText(3, note.name);
                }
                // Times given through SetIdentity win over the current time.
                s.BindText(4, note.created.isEmpty() ? now : note.created);
                s.BindText(5, note.modified.isEmpty() ? now : note.modified);
            });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
        noteId = sqlite3_last_insert_rowid(connection.Handle());
    } else {
        rc = RunCached(connection, "UPDATE notes SET modified = ?1 WHERE note_id = ?2",
                       [&](nsf::Statement& s) {
                           s.BindText(1, now);
                           s.BindInt(2, noteId);
                       });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
        // An update that changed no row means that the notes row no longer exists.
        if (sqlite3_changes(connection.Handle()) != 1) {
            return fail(kNsfNoteNotFound);
        }
        // Replaced names are deleted before the queued items are inserted, so the replacing items
        // are not deleted with them.
        for (const QByteArray& name : note.replacedNames) {
            rc = RunCached(connection, "DELETE FROM items WHERE note_id = ?1 AND name = ?2",
                           [&](nsf::Statement& s) {
                               s.BindInt(1, noteId);
                               s.BindText(2, name);
                           });
            if (rc != SQLITE_DONE) {
                return fail(nsf::StatusFromSqlite(rc));
            }
        }
        // New items and attachments continue after the stored ones: items with seq 0 to 2 make the
        // next one 3. A new note starts both at 0.
        itemSeq = NextSequence(
            connection, "SELECT coalesce(max(seq) + 1, 0) FROM items WHERE note_id = ?1", noteId);
        attachmentSeq = NextSequence(
            connection, "SELECT coalesce(max(seq) + 1, 0) FROM attachments WHERE note_id = ?1",
            noteId);
        if (itemSeq < 0 || attachmentSeq < 0) {
            return fail(kNsfStorageError);
        }
    }
    for (const nsf::PendingItem& item : note.items) {
        rc = RunCached(connection,
                       "INSERT INTO items (note_id, seq, name, kind, type, flags, value) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       [&](nsf::Statement& s) {
                           s.BindInt(1, noteId);
                           // Seqs follow the order in which the items were queued.
                           s.BindInt(2, itemSeq++);
                           s.BindText(3, item.name);
                           switch (item.kind) {
                               case NsfItemKind::Text:
                                   s.BindText(4, QByteArrayLiteral("text"));
                                   s.BindText(7, item.value);
                                   break;
                               case NsfItemKind::TextList:
                                   s.BindText(4, QByteArrayLiteral("textList"));
                                   s.BindText(7, item.value);
                                   break;
                               case NsfItemKind::Time:
                                   s.BindText(4, QByteArrayLiteral("time"));
                                   s.BindText(7, item.value);
                                   break;
                               case NsfItemKind::Raw:
                                   s.BindText(4, QByteArrayLiteral("raw"));
                                   // Only raw values are bound as blobs; the other kinds are
                                   // stored as text.
                                   s.BindBlob(7, item.value.constData(), item.value.size());
                                   break;
                           }
                           s.BindInt(5, item.type);
                           s.BindInt(6, item.flags);
                       });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
    }
    for (std::int64_t attachmentId : note.stagedAttachments) {
        rc = RunCached(connection,
                       "UPDATE attachments SET note_id = ?1, seq = ?2 "
                       "WHERE attachment_id = ?3 AND note_id IS NULL",
                       [&](nsf::Statement& s) {
                           s.BindInt(1, noteId);
                           s.BindInt(2, attachmentSeq++);
                           s.BindInt(3, attachmentId);
                       });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
        // Gone when the database was closed and opened again meanwhile.
        if (sqlite3_changes(connection.Handle()) != 1) {
            return fail(kNsfStorageError);
        }
    }
    // INSERT OR REPLACE keeps one source row per note; a second SetSource and Save overwrites it.
    if (note.source) {
        const nsf::NoteImpl& n = note;
        rc = RunCached(connection,
                       "INSERT OR REPLACE INTO document_sources (note_id, path, size, modified, "
                       "message_index, sha256) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       [&](nsf::Statement& s) {
                           s.BindInt(1, noteId);
                           s.BindText(2, n.source->path);
                           s.BindInt(3, n.source->size);
                           s.BindText(4, n.source->modified);
                           s.BindInt(5, n.source->messageIndex);
                           s.BindText(6, n.source->sha256);
                       });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
    }
    // No value set leaves the stored mark alone. true inserts the note, and INSERT OR IGNORE makes
    // a repeat harmless; false deletes it.
    if (note.unread) {
        rc = RunCached(connection,
                       *note.unread ? "INSERT OR IGNORE INTO unread_documents (note_id) VALUES (?1)"
                                    : "DELETE FROM unread_documents WHERE note_id = ?1",
                       [&](nsf::Statement& s) { s.BindInt(1, noteId); });
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
    }
    status = adding ? connection.CommitNewRows() : connection.CommitWork();
    if (status != kNsfOk) {
        return fail(status);
    }
    // The queues are cleared only after a successful commit. On failure they stay, so a later Save
    // can write them again.
    note.source.reset();
    note.unread.reset();
    // Tested before noteId is assigned below, so only a document's first Save counts toward the
    // batch.
    if (note.noteId == 0 && note.noteClass == nsf::NoteClass::Document) {
        connection.CountBatchDocument();
    }
    note.noteId = noteId;
    note.items.clear();
    note.replacedNames.clear();
    note.stagedAttachments.clear();
    return kNsfOk;
}

// Only this handle lets go of the note. Copies keep it, and staged attachments are dropped when
// the last holder goes. Works even when the database is already closed.
NsfStatus LNNote::Close() {
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!impl_) {
        return kNsfNoNote;
    }
    impl_.reset();
    return kNsfOk;
}

// Documents only, with a non-empty path; the source is written at the next Save.
NsfStatus LNDocument::SetSource(const NsfDocumentSource& source) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (impl_->noteClass != nsf::NoteClass::Document || source.path.isEmpty()) {
        return kNsfInvalidArgument;
    }
    impl_->source = source;
    return kNsfOk;
}

// Documents only; the mark is written or cleared at the next Save.
NsfStatus LNDocument::SetUnread(bool unread) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (impl_->noteClass != nsf::NoteClass::Document) {
        return kNsfInvalidArgument;
    }
    impl_->unread = unread;
    return kNsfOk;
}

// The vector is cleared first. If reading fails, it keeps the rows read before the failure.
NsfStatus LNViewFolder::GetDocumentSources(const LNString& path,
                                           std::vector<NsfDocumentSource>* sources) {
    if (sources == nullptr) {
        return kNsfInvalidArgument;
    }
    sources->clear();
    return ForEachDocumentSource(
        path, [sources](const NsfDocumentSource& source) { sources->push_back(source); });
}

// Walks the documents filed in this folder whose source has exactly this path, in message_index
// order. The path handed to each is the one asked for, not read back, and an error stops the walk
// with its status.
NsfStatus LNViewFolder::ForEachDocumentSource(
    const LNString& path, const std::function<void(const NsfDocumentSource&)>& each) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    nsf::Statement* select = impl_->database->connection->Cached(
        "SELECT s.size, s.modified, s.message_index, s.sha256 FROM document_sources s "
        "JOIN folder_entries f ON f.note_id = s.note_id "
        "WHERE f.folder_id = ?1 AND s.path = ?2 ORDER BY s.message_index");
    if (select == nullptr) {
        return kNsfStorageError;
    }
    nsf::StatementUse use(select);
    select->BindInt(1, impl_->noteId);
    select->BindText(2, path.Bytes());
    int rc;
    while ((rc = select->Step()) == SQLITE_ROW) {
        each({path.Bytes(), select->ColumnInt(0), select->ColumnBytes(1), select->ColumnInt(2),
              select->ColumnBytes(3)});
    }
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

bool LNViewFolder::IsFolder() const {
    return impl_ && impl_->noteClass == nsf::NoteClass::Folder;
}

LNString LNViewFolder::GetName() const {
    return impl_ ? LNString(impl_->name) : LNString();
}

// The document must be a saved document of the same database file. Two LNDatabase objects on the
// same path count as the same database.
NsfStatus LNViewFolder::FolderAddDocument(const LNDocument& document) {
    if (const NsfStatus status = CheckNote(impl_); status != kNsfOk) {
        return status;
    }
    if (impl_->noteClass != nsf::NoteClass::Folder) {
        return kNsfNotAFolder;
    }
    const std::shared_ptr<nsf::NoteImpl>& doc = document.impl_;
    if (!doc || doc->noteClass != nsf::NoteClass::Document) {
        return kNsfNoNote;
    }
    if (doc->database->path != impl_->database->path) {
        return kNsfOtherDatabase;
    }
    if (doc->noteId == 0) {
        return kNsfNoteNotSaved;
    }
    // INSERT OR IGNORE makes filing the same document twice succeed without a second entry. Inside
    // a batch the entry is committed with the batch.
    const int rc = RunCached(*impl_->database->connection,
                             "INSERT OR IGNORE INTO folder_entries (folder_id, note_id) "
                             "VALUES (?1, ?2)",
                             [&](nsf::Statement& s) {
                                 s.BindInt(1, impl_->noteId);
                                 s.BindInt(2, doc->noteId);
                             });
    if (rc != SQLITE_DONE) {
        // The failure is reported to the connection before the status is returned.
        impl_->database->connection->NoteFailure();
        return nsf::StatusFromSqlite(rc);
    }
    return kNsfOk;
}

}  // namespace vp
