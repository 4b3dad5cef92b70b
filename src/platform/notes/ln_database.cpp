/*
 * A handle onto a database kept through a connection that answers in SQLite result codes.
 * LNDatabase holds a shared DatabaseImpl, so copies of it, and the folder and document handles it
 * makes, all see the same connection. Every operation checks the caller, the handle and an open
 * connection before any other step. Open keeps a connection only after the schema upgrade and the
 * removal of staged attachments both succeed. Close records a system error for GetSystemError to
 * give once the connection is gone. Folders and views are rows of the notes table told apart by
 * note_class. CreateFolder writes the folder inside a unit of work that is rolled back on any
 * failure.
 */
#include "platform/notes/ln_database.h"

#include "platform/notes/nsf_connection.h"
#include "platform/notes/nsf_handles.h"

namespace vp {

namespace nsf {

// Close resets the connection, so this runs only for a database that was left open.
DatabaseImpl::~DatabaseImpl() {
    if (connection) {
        connection->LeaveWriteAheadLog();
    }
}

}  // namespace nsf

namespace {

// Counted in UTF-16 code units, since the check uses QString::size.
constexpr int kMaxFolderNameLength = 255;

// QChar::isSpace covers all Unicode whitespace, not only U+0020.
bool IsValidFolderPart(QStringView part) {
    return !part.isEmpty() && !part.front().isSpace() && !part.back().isSpace();
}

// The checks every database operation starts with.
NsfStatus CheckOpen(const std::shared_ptr<nsf::DatabaseImpl>& impl) {
    // The caller check comes first, so it is reported even for a null handle. Then a missing impl
    // gives kNsfNoDatabase, and a closed one gives kNsfDatabaseNotOpen.
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!impl) {
        return kNsfNoDatabase;
    }
    if (!impl->connection) {
        return kNsfDatabaseNotOpen;
    }
    return kNsfOk;
}

}  // namespace

bool IsValidFolderName(const QString& name) {
    return FolderNameFault(name).isEmpty();
}

QString FolderNameFault(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("it is empty");
    }
    if (name.size() > kMaxFolderNameLength) {
        return QStringLiteral("it is longer than %1 characters").arg(kMaxFolderNameLength);
    }
    if (!name.isValidUtf16()) {
        return QStringLiteral("it is not valid Unicode");
    }
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0)) {
            return QStringLiteral("it holds a control character");
        }
    }
    // A leading, trailing or doubled backslash yields an empty part.
    for (QStringView part : QStringView(name).split(u'\\')) {
        if (part.isEmpty()) {
            return QStringLiteral("it has an empty level");
        }
        if (!IsValidFolderPart(part)) {
            return QStringLiteral("a level begins or ends with a space");
        }
    }
    return QString();
}

// Copies share one impl, so closing through one copy leaves all of them closed.
LNDatabase::LNDatabase() = default;
LNDatabase::~LNDatabase() = default;
LNDatabase::LNDatabase(const LNDatabase&) = default;
LNDatabase& LNDatabase::operator=(const LNDatabase&) = default;

// Null means no impl at all. A non-null database may still be closed, which IsOpen tells apart.
bool LNDatabase::IsNull() const {
    return !impl_;
}

bool LNDatabase::IsOpen() const {
    return impl_ && impl_->connection;
}

LNString LNDatabase::GetFilePath() const {
    return impl_ ? LNString(impl_->path) : LNString();
}

// kDatabaseOpenExclusive is the only option bit taken; any other bit gives kNsfInvalidArgument.
// When a connection is already held, this returns kNsfOk without opening again, whatever the
// options say.
NsfStatus LNDatabase::Open(std::uint32_t options) {
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!impl_) {
        return kNsfNoDatabase;
    }
    if ((options & ~kDatabaseOpenExclusive) != 0) {
        return kNsfInvalidArgument;
    }
    if (impl_->connection) {
        return kNsfOk;
    }
    std::unique_ptr<nsf::Connection> connection;
    NsfStatus status = nsf::Connection::Open(impl_->path, nsf::Connection::Mode::ReadWrite,
                                             &connection, (options & kDatabaseOpenExclusive) != 0);
    if (status != kNsfOk) {
        return status;
    }
    status = nsf::UpgradeSchema(*connection);
    if (status != kNsfOk) {
        return status;
    }
    // Attachments copied in by a program that stopped before saving their document.
    status = nsf::RemoveStagedAttachments(*connection);
    if (status != kNsfOk) {
        return status;
    }
    // The connection is kept only now; on an earlier failure the local one is dropped and the
    // database stays closed.
    impl_->connection = std::move(connection);
    impl_->closeError = 0;
    return kNsfOk;
}

// Every step runs even after one fails, and the first failure is the status returned. The
// connection is reset in every case, so the database is closed afterwards whatever the status.
NsfStatus LNDatabase::Close() {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    nsf::Connection& connection = *impl_->connection;
    NsfStatus status = connection.EndBatch();
    const NsfStatus left = connection.LeaveWriteAheadLog();
    if (status == kNsfOk) {
        status = left;
    }
    // Read before Close and reset, since SystemError needs the live connection. After the close,
    // GetSystemError answers with this stored value.
    impl_->closeError = status != kNsfOk ? connection.SystemError(status) : 0;
    const NsfStatus closed = connection.Close();
    if (status == kNsfOk) {
        status = closed;
    }
    impl_->connection.reset();
    return status;
}

// StartBatch gives no status, so an open database always answers kNsfOk here.
NsfStatus LNDatabase::BeginBatch() {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    impl_->connection->StartBatch();
    return kNsfOk;
}

NsfStatus LNDatabase::CommitBatch() {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    return impl_->connection->CommitBatch();
}

NsfStatus LNDatabase::EndBatch() {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    return impl_->connection->EndBatch();
}

// 0 when closed or null.
std::int64_t LNDatabase::GetBatchDocumentCount() const {
    return IsOpen() ? impl_->connection->BatchDocumentCount() : 0;
}

bool LNDatabase::IsBatchLost() const {
    return IsOpen() && impl_->connection->BatchLost();
}

// While open, the connection maps status to a system error number. Once closed, status is ignored
// and the value stored by the last Close is returned. A null handle gives 0.
int LNDatabase::GetSystemError(NsfStatus status) const {
    if (IsOpen()) {
        return impl_->connection->SystemError(status);
    }
    return impl_ ? impl_->closeError : 0;
}

// The title lives in row 1 of database_info. SQLITE_DONE from the UPDATE counts as success.
NsfStatus LNDatabase::SetTitle(const LNString& title) {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    nsf::Statement* update =
        impl_->connection->Cached("UPDATE database_info SET title = ?1 WHERE id = 1");
    if (update == nullptr) {
        return kNsfStorageError;
    }
    nsf::StatementUse use(update);
    update->BindText(1, title.Bytes());
    const int rc = update->Step();
    return rc == SQLITE_DONE ? kNsfOk : nsf::StatusFromSqlite(rc);
}

// The open check comes before the pointer check, so a closed database reports that even when title
// is null. A missing row 1 is reported as kNsfCorrupt.
NsfStatus LNDatabase::GetTitle(LNString* title) const {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    if (title == nullptr) {
        return kNsfInvalidArgument;
    }
    nsf::Statement* select =
        impl_->connection->Cached("SELECT title FROM database_info WHERE id = 1");
    if (select == nullptr) {
        return kNsfStorageError;
    }
    nsf::StatementUse use(select);
    const int rc = select->Step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE ? kNsfCorrupt : nsf::StatusFromSqlite(rc);
    }
    *title = LNString(select->ColumnBytes(0));
    return kNsfOk;
}

// Matches name bytes exactly against views and folders together. Only the first row the SELECT
// returns is used. The handle made here shares impl_, which keeps the database state alive while
// the folder is held.
NsfStatus LNDatabase::GetViewFolder(const LNString& name, LNViewFolder* folder) {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    if (folder == nullptr) {
        return kNsfInvalidArgument;
    }
    nsf::Statement* select = impl_->connection->Cached(
        "SELECT note_id, unid, note_class FROM notes WHERE name = ?1 AND note_class IN "
        "('view', 'folder')");
    if (select == nullptr) {
        return kNsfStorageError;
    }
    nsf::StatementUse use(select);
    select->BindText(1, name.Bytes());
    const int rc = select->Step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE ? kNsfViewFolderNotFound : nsf::StatusFromSqlite(rc);
    }
    const bool isFolder = select->ColumnBytes(2) == "folder";
    auto note = std::make_shared<nsf::NoteImpl>(
        impl_, isFolder ? nsf::NoteClass::Folder : nsf::NoteClass::View);
    note->noteId = select->ColumnInt(0);
    note->unid = select->ColumnBytes(1);
    note->name = name.Bytes();
    folder->impl_ = std::move(note);
    return kNsfOk;
}

// The UTF-8 round trip rejects names whose bytes do not decode as given; a lone 0xFF byte, for
// example, decodes to U+FFFD and comes back as other bytes. The existence check also counts views,
// so a folder cannot take a view's name.
NsfStatus LNDatabase::CreateFolder(const LNString& name, LNViewFolder* folder) {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    if (folder == nullptr) {
        return kNsfInvalidArgument;
    }
    const QString text = QString::fromUtf8(name.Bytes());
    // Bytes that are not UTF-8 come back changed; such a name cannot be kept as given.
    if (text.toUtf8() != name.Bytes() || !IsValidFolderName(text)) {
        return kNsfBadFolderName;
    }
    nsf::Connection& connection = *impl_->connection;
    NsfStatus status = connection.BeginWork();
    if (status != kNsfOk) {
        return status;
    }
    // Each return after BeginWork goes through this, so a failed step leaves no partial folder
    // behind.
    auto fail = [&connection](NsfStatus failure) {
        connection.RollbackWork();
        return failure;
    };
    {
        nsf::Statement* exists = connection.Cached(
            "SELECT 1 FROM notes WHERE name = ?1 AND note_class IN ('view', 'folder')");
        if (exists == nullptr) {
            return fail(kNsfStorageError);
        }
        nsf::StatementUse use(exists);
        exists->BindText(1, name.Bytes());
        const int rc = exists->Step();
        if (rc == SQLITE_ROW) {
            return fail(kNsfFolderExists);
        }
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
    }
    // now is bound once as ?3, so created and modified are equal.
    const QByteArray unid = nsf::NewUniversalId();
    const QByteArray now = nsf::NowText();
    std::int64_t noteId = 0;
    {
        nsf::Statement* insert = connection.Cached(
            "INSERT INTO notes (unid, note_class, name, created, modified) "
            "VALUES (?1, 'folder', ?2, ?3, ?3)");
        if (insert == nullptr) {
            return fail(kNsfStorageError);
        }
        nsf::StatementUse use(insert);
        insert->BindText(1, unid);
        insert->BindText(2, name.Bytes());
        insert->BindText(3, now);
        const int rc = insert->Step();
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
        // Read right after the notes insert, before the $Title insert runs on the same connection.
        noteId = sqlite3_last_insert_rowid(connection.Handle());
    }
    {
        // Like the template's folders, a folder carries its name as "$Title".
        nsf::Statement* insert = connection.Cached(
            "INSERT INTO items (note_id, seq, name, kind, type, flags, value) "
            "VALUES (?1, 0, '$Title', 'text', ?2, 0, ?3)");
        if (insert == nullptr) {
            return fail(kNsfStorageError);
        }
        nsf::StatementUse use(insert);
        insert->BindInt(1, noteId);
        insert->BindInt(2, kNsfTypeText);
        insert->BindText(3, name.Bytes());
        const int rc = insert->Step();
        if (rc != SQLITE_DONE) {
            return fail(nsf::StatusFromSqlite(rc));
        }
    }
    // A failed commit is also rolled back.
    status = connection.CommitWork();
    if (status != kNsfOk) {
        return fail(status);
    }
    auto note = std::make_shared<nsf::NoteImpl>(impl_, nsf::NoteClass::Folder);
    note->noteId = noteId;
    note->unid = unid;
    note->name = name.Bytes();
    folder->impl_ = std::move(note);
    return kNsfOk;
}

// Runs no statement. It gives a new Document note a fresh universal id and hands it to document,
// with note_id as NoteImpl starts it.
NsfStatus LNDatabase::CreateDocument(LNDocument* document) {
    if (const NsfStatus status = CheckOpen(impl_); status != kNsfOk) {
        return status;
    }
    if (document == nullptr) {
        return kNsfInvalidArgument;
    }
    auto note = std::make_shared<nsf::NoteImpl>(impl_, nsf::NoteClass::Document);
    note->unid = nsf::NewUniversalId();
    document->impl_ = std::move(note);
    return kNsfOk;
}

}  // namespace vp
