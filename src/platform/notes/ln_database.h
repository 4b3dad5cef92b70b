#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "platform/notes/ln_note.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/nsf_status.h"

namespace vp {

namespace nsf {
struct DatabaseImpl;
}

// Options of LNDatabase::Open. kDatabaseOpenExclusive: no other connection, in this program or
// another, can read or write the file until Close (for a writer that fills a database).
inline constexpr std::uint32_t kDatabaseOpenExclusive = 1;

// A database: one store file. Copies of an LNDatabase refer to the same database.
//
// Folder names: a folder name is 1 to 255 characters of valid Unicode text without control
// characters, without leading or trailing spaces, and may use '\' to nest folders, each part
// between the '\' again non-empty and not starting or ending with a space ("Archive\2009").
// Names are compared exactly (case matters); views and folders share one set of names.
class LNDatabase {
public:
    LNDatabase();
    ~LNDatabase();
    LNDatabase(const LNDatabase&);
    LNDatabase& operator=(const LNDatabase&);

    bool IsNull() const;  // bound to no database
    bool IsOpen() const;
    LNString GetFilePath() const;

    // The database is open between Open and Close. Open on an open database does nothing;
    // Close on one that is not open returns kNsfDatabaseNotOpen. Close makes unsaved
    // documents of this database unusable; it commits a batch in hand, leaves the file as
    // one file at rest (its write-ahead log folded back) and closes it. Not kNsfOk when a
    // step failed: a failed commit loses the batch in hand as CommitBatch does; a file that
    // could not be finished (a full disk) keeps what was committed in its log beside it,
    // and a reader meets it once the fault is gone. The database is closed either way.
    NsfStatus Open(std::uint32_t options = 0);
    NsfStatus Close();

    // Batches. Outside a batch every Save, CreateFolder and CreateAttachment is a transaction
    // of its own, durable when it returns. Between BeginBatch and EndBatch they accumulate in
    // one transaction (each still whole or not at all) together with the folder entries
    // FolderAddDocument makes, and reach the file together at CommitBatch, EndBatch or Close.
    // A crash in between loses the documents saved since the last commit, never part of one.
    // Copying in an attachment of 16 MiB or more commits the batch in hand first.
    NsfStatus BeginBatch();
    // Not kNsfOk when the documents saved since the last commit did not reach the file; they
    // are then gone (GetBatchDocumentCount() said how many, just before).
    NsfStatus CommitBatch();
    NsfStatus EndBatch();
    // Documents saved since the batch was last committed (0 outside a batch).
    std::int64_t GetBatchDocumentCount() const;
    // True when the batch's transaction was lost (a full disk, an I/O error) and CommitBatch
    // has not reported it yet; saves fail with that status until it has.
    bool IsBatchLost() const;
    // The operating system's error number behind status, a write that failed on this open
    // database (ENOSPC for kNsfDiskFull, EFBIG for a file over the size limit, EIO, ...);
    // 0 when none is known. On a closed database: the error of the Close that failed.
    int GetSystemError(NsfStatus status) const;

    NsfStatus SetTitle(const LNString& title);
    NsfStatus GetTitle(LNString* title) const;

    // Binds folder to the view or folder of that name; kNsfViewFolderNotFound when there
    // is none, and folder is left as it was.
    NsfStatus GetViewFolder(const LNString& name, LNViewFolder* folder);
    // Makes a new, empty folder of that name and binds folder to it. kNsfFolderExists when
    // a view or folder has that name, kNsfBadFolderName for a name a folder cannot carry.
    NsfStatus CreateFolder(const LNString& name, LNViewFolder* folder);
    // Binds document to a new document of this database; nothing is stored until Save.
    NsfStatus CreateDocument(LNDocument* document);

private:
    friend class LNNotesSession;
    std::shared_ptr<nsf::DatabaseImpl> impl_;
};

// True when name can be given to a folder (see LNDatabase).
bool IsValidFolderName(const QString& name);
// Why name cannot be given to a folder, in plain words ("it has an empty level"); empty when
// it can.
QString FolderNameFault(const QString& name);

}  // namespace vp
