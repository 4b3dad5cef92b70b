#include "platform/notes/nsf_connection.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace vp::nsf {

namespace {

// The schema of format version 1; docs/nsf-format.md describes every column. The checks on
// note_class and kind are comparisons, not IN lists: SQLite builds a temporary table for an
// IN list of more than two values each time a row is inserted.
constexpr const char* kSchemaSql = R"sql(
CREATE TABLE database_info (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  title TEXT NOT NULL,
  format_version INTEGER NOT NULL,
  database_id TEXT NOT NULL,
  replica_id TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE TABLE notes (
  note_id INTEGER PRIMARY KEY,
  unid TEXT NOT NULL UNIQUE,
  note_class TEXT NOT NULL CHECK (note_class = 'document' OR note_class = 'form' OR
                                  note_class = 'view' OR note_class = 'folder'),
  name TEXT,
  created TEXT NOT NULL,
  modified TEXT NOT NULL,
  CHECK ((note_class = 'document') = (name IS NULL))
);
CREATE UNIQUE INDEX notes_view_folder_name ON notes (name) WHERE note_class IN ('view', 'folder');
CREATE UNIQUE INDEX notes_form_name ON notes (name) WHERE note_class = 'form';
CREATE TABLE items (
  item_id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL REFERENCES notes (note_id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind = 'text' OR kind = 'textList' OR kind = 'time' OR kind = 'raw'),
  type INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  value BLOB NOT NULL,
  UNIQUE (note_id, seq)
);
CREATE TABLE attachments (
  attachment_id INTEGER PRIMARY KEY,
  note_id INTEGER REFERENCES notes (note_id),
  seq INTEGER,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  chunk_size INTEGER NOT NULL,
  created TEXT NOT NULL
);
CREATE INDEX attachments_note ON attachments (note_id, seq);
CREATE TABLE attachment_chunks (
  attachment_id INTEGER NOT NULL REFERENCES attachments (attachment_id),
  chunk_index INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (attachment_id, chunk_index)
);
CREATE TABLE folder_entries (
  folder_id INTEGER NOT NULL REFERENCES notes (note_id),
  note_id INTEGER NOT NULL REFERENCES notes (note_id),
  PRIMARY KEY (folder_id, note_id)
) WITHOUT ROWID;
)sql";

// What format version 2 adds; a version 1 file takes it when it is first opened for writing.
constexpr const char* kSourcesSql = R"sql(
CREATE TABLE IF NOT EXISTS document_sources (
  note_id INTEGER PRIMARY KEY REFERENCES notes (note_id),
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified TEXT NOT NULL,
  message_index INTEGER NOT NULL,
  sha256 TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS document_sources_path ON document_sources (path, message_index);
)sql";

// What format version 3 adds: the documents nobody has read yet (a document is read unless
// listed).
constexpr const char* kUnreadSql = R"sql(
CREATE TABLE IF NOT EXISTS unread_documents (
  note_id INTEGER PRIMARY KEY REFERENCES notes (note_id)
);
)sql";

constexpr const char* kTableNames[] = {"database_info",
                                       "notes",
                                       "items",
                                       "attachments",
                                       "attachment_chunks",
                                       "folder_entries",
                                       "document_sources",
                                       "unread_documents"};

// The tables a store of format version `version` has: the first ones of kTableNames.
constexpr std::size_t TablesOfVersion(std::int64_t version) {
    return version <= 1   ? std::size(kTableNames) - 2
           : version == 2 ? std::size(kTableNames) - 1
                          : std::size(kTableNames);
}

// The steps that bring a store of one version to the next: step i makes version i + 2.
constexpr const char* kUpgradeSteps[] = {kSourcesSql, kUnreadSql};
static_assert(std::size(kUpgradeSteps) == kFormatVersion - 1);

NsfStatus ExecScript(Connection& connection, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(connection.Handle(), sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc == SQLITE_OK ? kNsfOk : StatusFromSqlite(rc);
}

NsfStatus SetFormatVersion(Connection& connection, int version) {
    const QByteArray pragma =
        QByteArrayLiteral("PRAGMA user_version = ") + QByteArray::number(version) + ';';
    NsfStatus status = ExecScript(connection, pragma.constData());
    if (status == kNsfOk) {
        Statement update(connection.Handle(),
                         "UPDATE database_info SET format_version = ?1 WHERE id = 1");
        update.BindInt(1, version);
        const int rc = update.IsValid() ? update.Step() : update.PrepareResult();
        status = rc == SQLITE_DONE ? kNsfOk : StatusFromSqlite(rc);
    }
    return status;
}

// Whether a database opened for work may be written: the file, and its folder, which takes
// the write-ahead log while the database is open. The write bits decide even for the
// superuser, whom the system would let write anyway: a file or folder its owner made
// read-only is left alone.
bool MayWrite(const QByteArray& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
    struct stat file {};
    struct stat dir {};
    return ::stat(path.constData(), &file) == 0 && (file.st_mode & kWriteBits) != 0 &&
           ::access(path.constData(), W_OK) == 0 && ::stat(folder.constData(), &dir) == 0 &&
           (dir.st_mode & kWriteBits) != 0 && ::access(folder.constData(), W_OK | X_OK) == 0;
}

// Whether the first bytes of the file are an SQLite header with our application id: a file
// SQLite cannot read although it begins as a store is a damaged store, not a foreign file.
bool HasStoreHeader(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        return false;
    }
    const auto byte = [&header](int index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(header[index]));
    };
    const std::uint32_t applicationId = byte(68) << 24 | byte(69) << 16 | byte(70) << 8 | byte(71);
    return applicationId == static_cast<std::uint32_t>(kApplicationId);
}

}  // namespace

namespace {
std::atomic<std::int64_t> lockWaitMs{5000};
thread_local std::function<bool()> lockWaitStop;
}  // namespace

void SetLockWaitStop(std::function<bool()> stopRequested) {
    lockWaitStop = std::move(stopRequested);
}

int Connection::WaitForLock(void* connection, int attempts) {
    // The steps SQLite's own timeout takes, at most 50 ms each: a stop ends the wait at once.
    constexpr std::chrono::milliseconds kSteps[] = {
        std::chrono::milliseconds(1),  std::chrono::milliseconds(2),  std::chrono::milliseconds(5),
        std::chrono::milliseconds(10), std::chrono::milliseconds(15), std::chrono::milliseconds(20),
        std::chrono::milliseconds(25), std::chrono::milliseconds(50)};
    auto& self = *static_cast<Connection*>(connection);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) {
        self.lockWaitStart_ = now;
    }
    if (lockWaitStop && lockWaitStop()) {
        return 0;
    }
    const auto left = self.lockWait_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           now - self.lockWaitStart_);
    if (left.count() <= 0) {
        return 0;
    }
    const std::size_t step =
        std::min<std::size_t>(static_cast<std::size_t>(attempts), std::size(kSteps) - 1);
    std::this_thread::sleep_for(std::min(kSteps[step], left));
    return 1;
}

void SetLockWait(std::chrono::milliseconds wait) {
    lockWaitMs.store(std::max<std::int64_t>(0, wait.count()));
}

std::chrono::milliseconds LockWait() {
    return std::chrono::milliseconds(lockWaitMs.load());
}

int Connection::SystemError(NsfStatus status) const {
    if (status == kNsfDiskFull) {
        return ENOSPC;  // SQLite keeps no error number for a full disk; it means this one
    }
    // The file that failed keeps its error number: the write-ahead log (or journal) takes
    // most writes, the database file the rest. SQLite's own record misses a failed commit.
    int error = 0;
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK &&
        journal != nullptr && journal->pMethods != nullptr) {
        journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &error);
    }
    if (error == 0) {
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
    }
    return error != 0 ? error : sqlite3_system_errno(db_);
}

NsfStatus StatusFromSqlite(int resultCode) {
    switch (resultCode & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kNsfOk;
        case SQLITE_NOTADB:
            return kNsfNotAStore;
        case SQLITE_CORRUPT:
            return kNsfCorrupt;
        case SQLITE_FULL:
            return kNsfDiskFull;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kNsfBusy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return kNsfReadOnly;
        case SQLITE_IOERR:
            return kNsfIoError;
        case SQLITE_CANTOPEN:
            return kNsfCannotOpen;
        default:
            return kNsfStorageError;
    }
}

Statement::Statement(sqlite3* db, const char* sql) {
    prepareResult_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (prepareResult_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::BindInt(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void Statement::BindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}

void Statement::BindText(int index, const QByteArray& utf8) {
    sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                        SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::BindBlob(int index, const void* data, std::int64_t size) {
    // An empty blob is still a blob, not NULL.
    static const char kEmpty = 0;
    sqlite3_bind_blob64(stmt_, index, size == 0 ? &kEmpty : data, static_cast<sqlite3_uint64>(size),
                        SQLITE_STATIC);
}

int Statement::Step() {
    return sqlite3_step(stmt_);
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::ColumnInt(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

bool Statement::ColumnIsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QByteArray Statement::ColumnBytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return QByteArray(static_cast<const char*>(data), size);
}

QString Statement::ColumnText(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

const void* Statement::ColumnBlob(int column, std::int64_t* size) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    *size = sqlite3_column_bytes(stmt_, column);
    return data;
}

NsfStatus Connection::Open(const QByteArray& path, Mode mode, std::unique_ptr<Connection>* out,
                           bool exclusive) {
    const QFileInfo info(QFile::decodeName(path));
    if (mode != Mode::Create) {
        if (!info.exists()) {
            return kNsfFileNotFound;
        }
        if (!info.isFile()) {
            return kNsfNotAStore;  // a folder, a device, a socket
        }
    }
    if (mode == Mode::ReadWrite && !MayWrite(path)) {
        // Checked before SQLite opens the file: nothing is written into a database its
        // owner keeps read-only, nor a log beside it.
        std::unique_ptr<Connection> check;
        const NsfStatus status = Open(path, Mode::ReadOnly, &check);
        return status != kNsfOk ? status : kNsfReadOnly;
    }
    static std::once_flag configured;
    std::call_once(configured, [] {
        // Before SQLite's first use in the process: without its memory statistics every
        // allocation of every connection is made without taking a process-wide lock. Refused,
        // harmlessly, when SQLite was set up already.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
    std::unique_ptr<Connection> connection(new Connection());
    connection->path_ = path;
    int flags = SQLITE_OPEN_EXRESCODE;
    switch (mode) {
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    const int rc = sqlite3_open_v2(path.constData(), &connection->db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        return mode == Mode::Create ? kNsfCannotCreate : StatusFromSqlite(rc);
    }
    connection->lockWait_ = LockWait();
    sqlite3_busy_handler(connection->db_, &Connection::WaitForLock, connection.get());
    sqlite3_extended_result_codes(connection->db_, 1);
    if (mode != Mode::Create) {
        NsfStatus status = CheckStore(*connection);
        if (status == kNsfNotAStore && HasStoreHeader(path)) {
            status = kNsfCorrupt;  // cut short or overwritten behind its header
        }
        if (status != kNsfOk) {
            return status;
        }
    }
    if (mode == Mode::ReadWrite && sqlite3_db_readonly(connection->db_, "main") == 1) {
        // SQLite falls back to reading when the file cannot be written; a database opened
        // for work must be writable.
        return kNsfReadOnly;
    }
    if (mode == Mode::ReadWrite && exclusive) {
        // Before the write-ahead log is first used: its index then lives in this process's
        // memory instead of a shared file, and no lock is taken or released per transaction.
        const NsfStatus status = connection->Exec("PRAGMA locking_mode = EXCLUSIVE");
        if (status != kNsfOk) {
            return status;
        }
    }
    if (mode == Mode::ReadWrite) {
        // The write-ahead log lets each saved document cost one append to the log; with
        // synchronous=NORMAL a committed document survives a crash of the program, and the
        // file stays consistent after a power loss. A savepoint's undo record stays in memory.
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                   "PRAGMA journal_size_limit = 67108864",
                                   "PRAGMA foreign_keys = ON", "PRAGMA temp_store = MEMORY"}) {
            const NsfStatus status = connection->Exec(pragma);
            if (status != kNsfOk) {
                return status;
            }
        }
    } else if (mode == Mode::Create) {
        for (const char* pragma : {"PRAGMA journal_mode = DELETE", "PRAGMA synchronous = FULL",
                                   "PRAGMA foreign_keys = ON"}) {
            const NsfStatus status = connection->Exec(pragma);
            if (status != kNsfOk) {
                return status == kNsfNotAStore ? status : kNsfCannotCreate;
            }
        }
    }
    *out = std::move(connection);
    return kNsfOk;
}

Connection::~Connection() {
    // An open batch is committed by its owner; one left here ends with the connection.
    statements_.clear();
    sqlite3_close_v2(db_);
}

Statement* Connection::Cached(const char* sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        found = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    }
    return found->second->IsValid() ? found->second.get() : nullptr;
}

NsfStatus Connection::Exec(const char* sql) {
    Statement statement(db_, sql);
    if (!statement.IsValid()) {
        return StatusFromSqlite(statement.PrepareResult());
    }
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? kNsfOk : StatusFromSqlite(rc);
}

NsfStatus Connection::Begin() {
    Statement* begin = Cached("BEGIN IMMEDIATE");
    if (begin == nullptr) {
        return kNsfStorageError;
    }
    StatementUse use(begin);
    const int rc = begin->Step();
    return rc == SQLITE_DONE ? kNsfOk : StatusFromSqlite(rc);
}

NsfStatus Connection::Commit() {
    Statement* commit = Cached("COMMIT");
    if (commit == nullptr) {
        return kNsfStorageError;
    }
    StatementUse use(commit);
    const int rc = commit->Step();
    return rc == SQLITE_DONE ? kNsfOk : StatusFromSqlite(rc);
}

void Connection::Rollback() {
    if (sqlite3_get_autocommit(db_) == 0) {
        Exec("ROLLBACK");
    }
}

NsfStatus Connection::Step(const char* sql) {
    Statement* statement = Cached(sql);
    if (statement == nullptr) {
        return kNsfStorageError;
    }
    StatementUse use(statement);
    const int rc = statement->Step();
    return rc == SQLITE_DONE ? kNsfOk : StatusFromSqlite(rc);
}

void Connection::LoseBatch(NsfStatus why) {
    Rollback();
    batchOpen_ = false;
    if (batchLost_ == kNsfOk) {
        batchLost_ = why == kNsfOk ? kNsfStorageError : why;
    }
}

NsfStatus Connection::JoinBatch() {
    if (batchLost_ != kNsfOk) {
        // Nothing joins a batch that is gone until CommitBatch has reported it.
        return batchLost_;
    }
    if (!batchOpen_) {
        if (const NsfStatus status = Begin(); status != kNsfOk) {
            return status;
        }
        batchOpen_ = true;
    }
    return kNsfOk;
}

NsfStatus Connection::BeginWork() {
    if (!batching_) {
        return Begin();
    }
    if (const NsfStatus joined = JoinBatch(); joined != kNsfOk) {
        return joined;
    }
    const NsfStatus status = Step("SAVEPOINT work");
    if (status != kNsfOk) {
        NoteFailure();
    }
    return status;
}

NsfStatus Connection::CommitWork() {
    if (!batchOpen_) {
        return Commit();
    }
    const NsfStatus status = Step("RELEASE work");
    if (status != kNsfOk) {
        RollbackWork();
    }
    return status;
}

void Connection::RollbackWork() {
    if (!batchOpen_) {
        Rollback();
        return;
    }
    if (sqlite3_get_autocommit(db_) != 0) {
        LoseBatch(kNsfStorageError);
        return;
    }
    const NsfStatus undone = Step("ROLLBACK TO work");
    const NsfStatus released = Step("RELEASE work");
    if (undone != kNsfOk || released != kNsfOk) {
        LoseBatch(undone != kNsfOk ? undone : released);
    }
}

NsfStatus Connection::BeginNewRows() {
    return batching_ ? JoinBatch() : Begin();
}

NsfStatus Connection::CommitNewRows() {
    return batchOpen_ ? kNsfOk : Commit();
}

void Connection::RollbackNewRows(const std::function<bool()>& undo) {
    if (!batchOpen_) {
        Rollback();
        return;
    }
    // A full disk or an I/O error may have ended the whole transaction already.
    if (sqlite3_get_autocommit(db_) != 0 || !undo()) {
        LoseBatch(kNsfStorageError);
    }
}

void Connection::NoteFailure() {
    if (batchOpen_ && sqlite3_get_autocommit(db_) != 0) {
        LoseBatch(kNsfStorageError);
    }
}

void Connection::StartBatch() {
    batching_ = true;
}

NsfStatus Connection::CommitBatch() {
    NsfStatus status = batchLost_;
    if (status == kNsfOk && batchOpen_) {
        status = Commit();
        if (status != kNsfOk) {
            Rollback();
        }
    }
    batchOpen_ = false;
    batchLost_ = kNsfOk;
    batchDocuments_ = 0;
    return status;
}

NsfStatus Connection::EndBatch() {
    const NsfStatus status = CommitBatch();
    batching_ = false;
    return status;
}

NsfStatus Connection::LeaveWriteAheadLog() {
    if (db_ == nullptr || sqlite3_db_readonly(db_, "main") != 0) {
        return kNsfOk;
    }
    {
        Statement current(db_, "PRAGMA journal_mode");
        if (!current.IsValid() || current.Step() != SQLITE_ROW) {
            return current.IsValid() ? kNsfStorageError : StatusFromSqlite(current.PrepareResult());
        }
        if (current.ColumnBytes(0).compare(QByteArrayView("wal"), Qt::CaseInsensitive) != 0) {
            return kNsfOk;
        }
    }
    {
        // Leaving the log folds it back into the file first; that can meet a full disk.
        Statement leave(db_, "PRAGMA journal_mode = DELETE");
        if (!leave.IsValid()) {
            return StatusFromSqlite(leave.PrepareResult());
        }
        const int rc = leave.Step();
        if (rc != SQLITE_ROW) {
            const NsfStatus status = StatusFromSqlite(rc);
            // Busy: another connection reads the file and keeps its log.
            return status == kNsfBusy ? kNsfOk : status;
        }
        if (leave.ColumnBytes(0).compare(QByteArrayView("delete"), Qt::CaseInsensitive) != 0) {
            return kNsfOk;  // kept by another connection, as above
        }
    }
    // SQLite does not report a log it folded back but could not remove; a reader that
    // finds it takes the file for one with a log again.
    const char* log = sqlite3_filename_wal(sqlite3_db_filename(db_, "main"));
    struct stat info {};
    if (log != nullptr && ::stat(log, &info) == 0) {
        return kNsfIoError;
    }
    return kNsfOk;
}

NsfStatus Connection::Close() {
    statements_.clear();
    const int rc = sqlite3_close_v2(db_);
    db_ = nullptr;
    return rc == SQLITE_OK ? kNsfOk : StatusFromSqlite(rc);
}

bool Connection::SetJournalMode(const char* mode) {
    const QByteArray sql = QByteArrayLiteral("PRAGMA journal_mode = ") + mode;
    Statement pragma(db_, sql.constData());
    return pragma.IsValid() && pragma.Step() == SQLITE_ROW &&
           pragma.ColumnBytes(0).compare(QByteArray(mode), Qt::CaseInsensitive) == 0;
}

NsfStatus CheckStore(Connection& connection) {
    Statement applicationId(connection.Handle(), "PRAGMA application_id");
    if (!applicationId.IsValid()) {
        const NsfStatus status = StatusFromSqlite(applicationId.PrepareResult());
        return status == kNsfCorrupt ? kNsfNotAStore : status;
    }
    int rc = applicationId.Step();
    if (rc != SQLITE_ROW) {
        const NsfStatus status = StatusFromSqlite(rc);
        return status == kNsfCorrupt ? kNsfNotAStore : status;
    }
    if (applicationId.ColumnInt(0) != kApplicationId) {
        return kNsfNotAStore;
    }
    Statement userVersion(connection.Handle(), "PRAGMA user_version");
    if (!userVersion.IsValid() || userVersion.Step() != SQLITE_ROW) {
        return kNsfNotAStore;
    }
    const std::int64_t version = userVersion.ColumnInt(0);
    if (version > kFormatVersion) {
        return kNsfUnsupportedVersion;
    }
    if (version < 1) {
        return kNsfNotAStore;
    }
    Statement tables(connection.Handle(),
                     "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                     "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!tables.IsValid()) {
        return kNsfNotAStore;
    }
    const std::size_t expected = TablesOfVersion(version);
    std::vector<QByteArray> names;  // bound as they are: never reallocated after a bind
    names.reserve(expected);
    for (std::size_t i = 0; i < expected; ++i) {
        names.emplace_back(kTableNames[i]);
        tables.BindText(static_cast<int>(i + 1), names.back());
    }
    if (tables.Step() != SQLITE_ROW || tables.ColumnInt(0) != static_cast<std::int64_t>(expected)) {
        return kNsfCorrupt;
    }
    Statement info(connection.Handle(), "SELECT count(*) FROM database_info WHERE id = 1");
    if (!info.IsValid() || info.Step() != SQLITE_ROW || info.ColumnInt(0) != 1) {
        return kNsfCorrupt;
    }
    return kNsfOk;
}

NsfStatus CreateSchema(Connection& connection, const QString& title) {
    // Set before the first table: pages of 16 KiB hold a typical document's items on one
    // page and make a quarter of the write-ahead log's writes and reads for the same bytes.
    // Copies of the store (every new database from the template) keep it.
    NsfStatus status = ExecScript(connection, "PRAGMA page_size = 16384");
    if (status != kNsfOk) {
        return status;
    }
    status = connection.Begin();
    if (status != kNsfOk) {
        return status;
    }
    status = ExecScript(connection, kSchemaSql);
    for (const char* step : kUpgradeSteps) {
        if (status == kNsfOk) {
            status = ExecScript(connection, step);
        }
    }
    if (status != kNsfOk) {
        connection.Rollback();
        return status;
    }
    int rc;
    const QByteArray pragmas =
        QByteArrayLiteral("PRAGMA application_id = ") + QByteArray::number(kApplicationId) +
        QByteArrayLiteral("; PRAGMA user_version = ") + QByteArray::number(kFormatVersion) + ';';
    rc = sqlite3_exec(connection.Handle(), pragmas.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        connection.Rollback();
        return StatusFromSqlite(rc);
    }
    {
        Statement insert(connection.Handle(),
                         "INSERT INTO database_info (id, title, format_version, database_id, "
                         "replica_id, created) VALUES (1, ?1, ?2, ?3, ?4, ?5)");
        const QByteArray titleBytes = title.toUtf8();
        const QByteArray databaseId = NewUniversalId();
        const QByteArray replicaId = NewUniversalId();
        const QByteArray created = NowText();
        insert.BindText(1, titleBytes);
        insert.BindInt(2, kFormatVersion);
        insert.BindText(3, databaseId);
        insert.BindText(4, replicaId);
        insert.BindText(5, created);
        rc = insert.Step();
    }
    if (rc != SQLITE_DONE) {
        connection.Rollback();
        return StatusFromSqlite(rc);
    }
    status = connection.Commit();
    if (status != kNsfOk) {
        connection.Rollback();
    }
    return status;
}

NsfStatus UpgradeSchema(Connection& connection) {
    Statement userVersion(connection.Handle(), "PRAGMA user_version");
    if (!userVersion.IsValid() || userVersion.Step() != SQLITE_ROW) {
        return kNsfNotAStore;
    }
    const std::int64_t version = userVersion.ColumnInt(0);
    if (version >= kFormatVersion) {
        return kNsfOk;
    }
    NsfStatus status = connection.Begin();
    if (status != kNsfOk) {
        return status;
    }
    for (std::int64_t step = std::max<std::int64_t>(version, 1) - 1;
         step < kFormatVersion - 1 && status == kNsfOk; ++step) {
        status = ExecScript(connection, kUpgradeSteps[step]);
    }
    if (status == kNsfOk) {
        status = SetFormatVersion(connection, kFormatVersion);
    }
    if (status == kNsfOk) {
        status = connection.Commit();
    }
    if (status != kNsfOk) {
        connection.Rollback();
    }
    return status;
}

namespace {
// Counts the forks of the process: a child's threads draw new tags (below).
std::atomic<unsigned> forkGeneration{1};
void CountFork() {
    forkGeneration.fetch_add(1);
}
}  // namespace

QByteArray NewUniversalId() {
    // Per thread: a random tag drawn from the system source, and a count. A forked child
    // draws a tag of its own: it must not repeat its parent's ids.
    struct Source {
        unsigned generation = 0;
        std::uint64_t tag = 0;  // 48 bits
        std::uint32_t count = 0;
    };
    static std::once_flag watchingForks;
    std::call_once(watchingForks, [] { ::pthread_atfork(nullptr, nullptr, &CountFork); });
    thread_local Source source;
    if (const unsigned generation = forkGeneration.load(); source.generation != generation) {
        source.generation = generation;
        source.tag = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFULL;
        source.count = QRandomGenerator::system()->generate() >> 1;  // far from wrapping
    }
    // Milliseconds first: ids made one after another sort in the order they were made, so
    // the unid index grows at its end instead of taking inserts at random places.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000U +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
    QByteArray id(32, Qt::Uninitialized);
    const auto put = [&id](qsizetype at, std::uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value >>= 4) {
            id[at + i] = "0123456789ABCDEF"[value & 0xF];
        }
    };
    put(0, milliseconds, 12);
    put(12, source.tag, 12);
    put(24, source.count++, 8);
    return id;
}

QByteArray NowText() {
    // Called for every saved note: formatted by hand rather than through QDateTime.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm fields{};
    ::gmtime_r(&now.tv_sec, &fields);
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                      fields.tm_min, fields.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return QByteArray(text, length);
}

NsfStatus RemoveStagedAttachments(Connection& connection) {
    NsfStatus status = connection.Begin();
    if (status != kNsfOk) {
        return status;
    }
    status = connection.Exec(
        "DELETE FROM attachment_chunks WHERE attachment_id IN "
        "(SELECT attachment_id FROM attachments WHERE note_id IS NULL)");
    if (status == kNsfOk) {
        status = connection.Exec("DELETE FROM attachments WHERE note_id IS NULL");
    }
    if (status == kNsfOk) {
        status = connection.Commit();
    }
    if (status != kNsfOk) {
        connection.Rollback();
    }
    return status;
}

}  // namespace vp::nsf
