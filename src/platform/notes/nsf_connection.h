#pragma once

// Internal to the NSF store: one SQLite connection to one store file, its cached statements
// and the file's schema. Nothing outside src/platform/notes includes this header.

#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/notes/nsf_status.h"

namespace vp::nsf {

// "QVNS" in the SQLite header: any other application id marks a foreign file.
inline constexpr std::int32_t kApplicationId = 0x51564E53;
// The format version, kept in PRAGMA user_version and in database_info. Version 2 added
// document_sources, version 3 unread_documents; an older file is read as it is and upgraded
// when opened for writing.
inline constexpr int kFormatVersion = 3;
// Attachments are stored in rows of this many bytes (the last row holds the rest).
inline constexpr std::int64_t kChunkSize = 256 * 1024;

NsfStatus StatusFromSqlite(int resultCode);

// How long opening a store waits for a file another program holds locked before it gives
// kNsfBusy; process-wide, 5 s unless set.
void SetLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds LockWait();
// For the calling thread: a wait for a locked file ends at once, with kNsfBusy, when
// stopRequested returns true (none: every wait runs its full time).
void SetLockWaitStop(std::function<bool()> stopRequested);

// A prepared statement. Bind, step, read; Reset makes it ready for the next use.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool IsValid() const { return stmt_ != nullptr; }
    int PrepareResult() const { return prepareResult_; }

    void BindInt(int index, std::int64_t value);
    void BindNull(int index);
    // The bytes must stay alive until the statement is stepped.
    void BindText(int index, const QByteArray& utf8);
    void BindBlob(int index, const void* data, std::int64_t size);

    int Step();  // SQLITE_ROW, SQLITE_DONE or an error code
    void Reset();

    std::int64_t ColumnInt(int column) const;
    bool ColumnIsNull(int column) const;
    QByteArray ColumnBytes(int column) const;
    QString ColumnText(int column) const;
    const void* ColumnBlob(int column, std::int64_t* size) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepareResult_ = SQLITE_OK;
};

// Resets a cached statement when it goes out of scope.
class StatementUse {
public:
    explicit StatementUse(Statement* statement) : statement_(statement) {}
    ~StatementUse() {
        if (statement_ != nullptr) {
            statement_->Reset();
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    Statement* operator->() const { return statement_; }
    bool IsValid() const { return statement_ != nullptr && statement_->IsValid(); }

private:
    Statement* statement_;
};

class Connection {
public:
    enum class Mode {
        ReadOnly,   // dump, checks: never writes, never creates
        ReadWrite,  // an open database: write-ahead log while open
        Create,     // a new, empty file: rollback journal, full sync
    };

    // Opens path (narrow text). ReadOnly and ReadWrite check that the file is a store;
    // Create expects an empty or absent file. exclusive (ReadWrite only): the file is locked
    // against every other connection from the first access until Close, which spares the
    // locking and the shared memory of the write-ahead log on every transaction.
    static NsfStatus Open(const QByteArray& path, Mode mode, std::unique_ptr<Connection>* out,
                          bool exclusive = false);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* Handle() const { return db_; }
    // The operating system's error number behind status, a failed read or write of the file:
    // ENOSPC for a full disk, otherwise the last one SQLite met on this connection; 0 when
    // it met none.
    int SystemError(NsfStatus status) const;
    const QByteArray& Path() const { return path_; }

    // A statement prepared once for this connection; null when the SQL does not prepare.
    // sql is a string literal: statements are found by its address.
    Statement* Cached(const char* sql);
    NsfStatus Exec(const char* sql);
    NsfStatus Begin();  // BEGIN IMMEDIATE: the write lock is taken at once
    NsfStatus Commit();
    void Rollback();

    // One unit of work that must be stored whole or not at all (a saved note, a folder, an
    // attachment copied in). Outside a batch it is its own transaction. Inside a batch it is
    // a savepoint of the batch's transaction: undone alone when it fails, made durable only
    // when the batch commits.
    NsfStatus BeginWork();
    NsfStatus CommitWork();
    void RollbackWork();
    // A unit of work that only adds rows (a new note). Inside a batch it takes no savepoint,
    // whose journal copies every page the unit touches: when it fails, RollbackNewRows runs
    // undo, statements that delete what it added, and loses the batch when the transaction
    // is gone or undo fails. Outside a batch it is its own transaction, as BeginWork.
    NsfStatus BeginNewRows();
    NsfStatus CommitNewRows();
    void RollbackNewRows(const std::function<bool()>& undo);
    // Call after a statement failed outside BeginWork/CommitWork: notices when SQLite rolled
    // the batch's transaction back on its own (a full disk, an I/O error).
    void NoteFailure();

    // Batches: from StartBatch on, work accumulates in one transaction until CommitBatch.
    void StartBatch();
    // Commits the batch in hand. Not kNsfOk when the batch did not reach the file (the
    // commit failed now, or the transaction was lost earlier): every document counted by
    // BatchDocumentCount() since the last commit is then gone. Either way the count starts
    // again from 0.
    NsfStatus CommitBatch();
    // CommitBatch, and back to one transaction per unit of work.
    NsfStatus EndBatch();
    bool InBatch() const { return batching_; }
    // True when the batch's transaction was lost and CommitBatch has not yet said so.
    bool BatchLost() const { return batchLost_ != kNsfOk; }
    // Documents saved since the batch was last committed.
    std::int64_t BatchDocumentCount() const { return batchDocuments_; }
    void CountBatchDocument() { batchDocuments_ += batching_ ? 1 : 0; }

    // Before closing a connection that wrote: folds the write-ahead log back into the file
    // and leaves it as one file at rest. kNsfOk when the log is gone, or when another
    // connection has the file open and keeps the log (the last one to close folds it back).
    // Otherwise why the file could not be finished (a full disk, an I/O error): the work
    // committed so far is then still in the log beside the file, and reads as part of it.
    NsfStatus LeaveWriteAheadLog();
    // Closes the connection; not kNsfOk when SQLite could not. Nothing works on it after.
    NsfStatus Close();
    // Switches the journal ("wal" or "delete"); false when SQLite keeps the old one, as it
    // does while another connection has the file open.
    bool SetJournalMode(const char* mode);

private:
    Connection() = default;
    // SQLite's busy handler: waits in short steps up to lockWait_ while another connection
    // holds the file, and gives up early when the thread's stop check says so.
    static int WaitForLock(void* connection, int attempts);
    NsfStatus Step(const char* sql);
    void LoseBatch(NsfStatus why);
    // Joins the batch, opening its transaction when none is open; its loss when it is gone.
    NsfStatus JoinBatch();

    sqlite3* db_ = nullptr;
    QByteArray path_;
    std::chrono::milliseconds lockWait_{0};
    std::chrono::steady_clock::time_point lockWaitStart_;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
    bool batching_ = false;
    bool batchOpen_ = false;  // the batch's transaction is open
    NsfStatus batchLost_ = kNsfOk;
    std::int64_t batchDocuments_ = 0;
};

// kNsfOk when the connected file is a store this library can read.
NsfStatus CheckStore(Connection& connection);

// Creates the tables of an empty store and its database information, in one transaction.
NsfStatus CreateSchema(Connection& connection, const QString& title);

// Brings a store of an older format version to the current one, in one transaction.
NsfStatus UpgradeSchema(Connection& connection);

// A new universal id: 32 upper-case hex digits: the time in milliseconds (12 digits), a
// random tag of the thread that makes it (12) and that thread's count (8). A thread's ids
// sort in the order it made them while the clock does not go back.
QByteArray NewUniversalId();
// The current time as stored: ISO 8601 in UTC with milliseconds.
QByteArray NowText();

// Removes attachments that were being copied in when a program stopped without saving the
// document they were meant for.
NsfStatus RemoveStagedAttachments(Connection& connection);

}  // namespace vp::nsf
