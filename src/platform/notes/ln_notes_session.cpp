/*
 * Keeps the process-wide session state that every store operation is checked against, and creates
 * or opens database files under it. Initialize and Term set and clear a generation counter and the
 * data folder under stateMutex. InitThread and TermThread keep a per-thread count tagged with that
 * generation, and CheckCaller compares the two before each operation. A copy is made by vacuuming
 * the template into a hidden scratch file beside the target, trimming and re-identifying it in
 * FinishCopy, then moving it into place without replacing anything; each failure after the scratch
 * file exists removes it again.
 */
#include "platform/notes/ln_notes_session.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/notes/nsf_connection.h"
#include "platform/notes/nsf_handles.h"

namespace vp {

namespace nsf {

namespace {

// Process-wide session state. activeGeneration is 0 while no session is initialised and
// grows with every initialisation, so registrations from an earlier one do not count.
std::atomic<std::uint64_t> activeGeneration{0};
// Only ever raised, under stateMutex, so each Initialize gets a value not used before, even after
// Term: Initialize gives 1, Term, then Initialize gives 2.
std::uint64_t lastGeneration = 0;
// Guards lastGeneration and dataFolder and orders Initialize against Term; the per-thread checks
// read activeGeneration without it.
std::mutex stateMutex;
// Empty when Initialize got no folder; relative paths then resolve against the current folder.
QByteArray dataFolder;

// A thread's generation and its count of open InitThread calls. A generation other than the active
// one counts as no registration, so Term need not touch any thread.
struct ThreadRegistration {
    std::uint64_t generation = 0;
    int count = 0;
};
thread_local ThreadRegistration registration;

// Removes a database file with its SQLite journal, WAL and shared-memory files, ignoring each
// failure, since most of them normally do not exist.
void RemoveQuietly(const QByteArray& path) {
    ::unlink(path.constData());
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).constData());
    }
}

// Flushes the folder's entries to disk so a completed rename survives a crash; a folder that
// cannot be opened is passed over.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves from to to unless to exists; true on success, errno set otherwise.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    // RENAME_NOREPLACE makes the existence check and the move one step, so a file created at to
    // after the earlier lstat is still not replaced.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only EINVAL and ENOSYS, which say the flag is unsupported, lead to the fallback; any other
    // error, EEXIST included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: a hard link fails as well when to exists.
    if (::link(from.constData(), to.constData()) != 0) {
        return false;
    }
    ::unlink(from.constData());
    // Both names refer to the file after link; removing the scratch name completes the move.
    return true;
}

// Trims and re-identifies a freshly vacuumed copy in one transaction: with designOnly it drops
// every document and what it owns, otherwise only attachments bound to no note; then it sets a new
// database id and creation time, and a new replica id unless replica is set.
NsfStatus FinishCopy(Connection& copy, bool designOnly, bool replica) {
    NsfStatus status = copy.Begin();
    if (status != kNsfOk) {
        return status;
    }
    // Counted first, so a design-only copy of a template without documents skips the document
    // deletes and the VACUUM.
    std::int64_t removedDocuments = 0;
    if (designOnly) {
        Statement count(copy.Handle(), "SELECT count(*) FROM notes WHERE note_class = 'document'");
        if (count.IsValid() && count.Step() == SQLITE_ROW) {
            removedDocuments = count.ColumnInt(0);
        }
    }
    std::vector<const char*> steps;
    // Chunks go before attachments and items before notes, because their deletes find rows through
    // subqueries on attachments and notes; deleting the parent rows first would leave the children
    // unmatched.
    if (designOnly && removedDocuments > 0) {
        steps = {
            "DELETE FROM folder_entries",
            "DELETE FROM attachment_chunks WHERE attachment_id IN (SELECT attachment_id FROM "
            "attachments WHERE note_id IS NULL OR note_id IN (SELECT note_id FROM notes WHERE "
            "note_class = 'document'))",
            "DELETE FROM attachments WHERE note_id IS NULL OR note_id IN (SELECT note_id FROM "
            "notes WHERE note_class = 'document')",
            "DELETE FROM items WHERE note_id IN (SELECT note_id FROM notes WHERE note_class = "
            "'document')",
            "DELETE FROM notes WHERE note_class = 'document'",
        };
    } else {
        // Attachments with a null note_id belong to no note and are dropped from every copy, their
        // chunks first for the same subquery reason.
        steps = {
            "DELETE FROM attachment_chunks WHERE attachment_id IN (SELECT attachment_id FROM "
            "attachments WHERE note_id IS NULL)",
            "DELETE FROM attachments WHERE note_id IS NULL",
        };
    }
    if (designOnly && removedDocuments > 0) {
        // A template of an older format version lacks the later tables of documents.
        const std::pair<const char*, const char*> documentTables[] = {
            {"document_sources", "DELETE FROM document_sources"},
            {"unread_documents", "DELETE FROM unread_documents"}};
        // Each existing table's delete goes to the front, so unread_documents, then
        // document_sources, run before the other steps.
        for (const auto& [table, remove] : documentTables) {
            Statement exists(copy.Handle(),
                             "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
            const QByteArray name(table);
            exists.BindText(1, name);
            if (exists.IsValid() && exists.Step() == SQLITE_ROW) {
                steps.insert(steps.begin(), remove);
            }
        }
    }
    for (const char* sql : steps) {
        status = copy.Exec(sql);
        if (status != kNsfOk) {
            // A failed step rolls back, so the copy is trimmed completely or not at all before the
            // caller deletes it.
            copy.Rollback();
            return status;
        }
    }
    {
        // With replica the template's replica_id is kept and ?2 stays unbound; otherwise both ids
        // are new.
        Statement update(copy.Handle(),
                         replica ? "UPDATE database_info SET database_id = ?1, created = ?3"
                                 : "UPDATE database_info SET database_id = ?1, replica_id = ?2, "
                                   "created = ?3");
        const QByteArray databaseId = NewUniversalId();
        const QByteArray replicaId = NewUniversalId();
        const QByteArray created = NowText();
        update.BindText(1, databaseId);
        if (!replica) {
            update.BindText(2, replicaId);
        }
        update.BindText(3, created);
        const int rc = update.Step();
        if (rc != SQLITE_DONE) {
            copy.Rollback();
            return StatusFromSqlite(rc);
        }
    }
    status = copy.Commit();
    if (status != kNsfOk) {
        copy.Rollback();
        return status;
    }
    // VACUUM runs only after Commit, since SQLite cannot vacuum inside a transaction; its status
    // becomes the result.
    if (removedDocuments > 0) {
        // The copy keeps no free pages from the documents it left out.
        status = copy.Exec("VACUUM");
    }
    return status;
}

}  // namespace

// kNsfNotInitialized when no session is active; kNsfThreadNotRegistered when this thread
// registered under an earlier generation or its count has dropped to zero.
NsfStatus CheckCaller() {
    const std::uint64_t active = activeGeneration.load();
    if (active == 0) {
        return kNsfNotInitialized;
    }
    if (registration.generation != active || registration.count <= 0) {
        return kNsfThreadNotRegistered;
    }
    return kNsfOk;
}

// Joins a relative path to the data folder, makes it absolute against the current folder and
// removes '.' and '..' lexically: with folder /data, mail/../a.nsf becomes /data/a.nsf.
QByteArray ResolveDatabasePath(const QByteArray& path) {
    QString text = QFile::decodeName(path);
    if (QDir::isRelativePath(text)) {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!dataFolder.isEmpty()) {
            text = QFile::decodeName(dataFolder) + u'/' + text;
        }
    }
    return QFile::encodeName(QDir::cleanPath(QFileInfo(text).absoluteFilePath()));
}

}  // namespace nsf

// Only the object whose Initialize succeeded has initialized_ set, so destroying any other leaves
// the process-wide state alone.
LNNotesSession::~LNNotesSession() {
    if (initialized_) {
        Term(0);
    }
}

NsfStatus LNNotesSession::Initialize(std::uint32_t version, int argc, char** argv,
                                     std::uint32_t flags, const char* dataFolder) {
    (void)argc;
    (void)argv;
    // Any flag bit other than kSessionRegisterThread is refused; a lower version is accepted.
    if (version > kNsfInterfaceVersion || (flags & ~kSessionRegisterThread) != 0) {
        return kNsfInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(nsf::stateMutex);
    if (nsf::activeGeneration.load() != 0) {
        return kNsfAlreadyInitialized;
    }
    nsf::dataFolder = dataFolder != nullptr ? QByteArray(dataFolder) : QByteArray();
    // Pre-increment under the lock gives the first session generation 1, keeping 0 for no session.
    const std::uint64_t generation = ++nsf::lastGeneration;
    nsf::activeGeneration.store(generation);
    initialized_ = true;
    if ((flags & kSessionRegisterThread) != 0) {
        // Sets the count to 1 outright, dropping whatever this thread held from an earlier
        // generation.
        nsf::registration = {generation, 1};
    }
    return kNsfOk;
}

NsfStatus LNNotesSession::Term(std::uint32_t flags) {
    (void)flags;
    if (!initialized_) {
        return kNsfOk;
    }
    std::lock_guard<std::mutex> lock(nsf::stateMutex);
    // Clearing the generation ends every thread registration at once; each thread's stale record
    // is reset by its next InitThread or TermThread.
    nsf::activeGeneration.store(0);
    nsf::dataFolder.clear();
    initialized_ = false;
    return kNsfOk;
}

NsfStatus LNNotesSession::InitThread() {
    const std::uint64_t active = nsf::activeGeneration.load();
    if (active == 0) {
        return kNsfNotInitialized;
    }
    // A record from an earlier generation restarts at zero before counting: {1, 3} under
    // generation 2 becomes {2, 1}.
    if (nsf::registration.generation != active) {
        nsf::registration = {active, 0};
    }
    ++nsf::registration.count;
    return kNsfOk;
}

NsfStatus LNNotesSession::TermThread() {
    const std::uint64_t active = nsf::activeGeneration.load();
    // Unbalanced or stale calls fail without taking the count below zero.
    if (active == 0 || nsf::registration.generation != active || nsf::registration.count <= 0) {
        // A registration of an earlier session ended with that session.
        nsf::registration = {};
        return active == 0 ? kNsfNotInitialized : kNsfThreadNotInitialized;
    }
    --nsf::registration.count;
    return kNsfOk;
}

// newDatabase is bound only once the finished copy sits at the target.
NsfStatus LNNotesSession::CreateDatabaseCopyOrReplica(const LNString& templatePath,
                                                      const LNString& templateServer,
                                                      const LNString& newPath,
                                                      const LNString& newServer,
                                                      const LNCreateDatabaseOptions& options,
                                                      LNDatabase* newDatabase, bool replica) {
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!templateServer.IsEmpty() || !newServer.IsEmpty()) {
        return kNsfRemoteServer;
    }
    if (newDatabase == nullptr || templatePath.IsEmpty() || newPath.IsEmpty()) {
        return kNsfInvalidArgument;
    }
    const QByteArray source = nsf::ResolveDatabasePath(templatePath.Bytes());
    const QByteArray target = nsf::ResolveDatabasePath(newPath.Bytes());
    struct stat targetStat {};
    // lstat, so a dangling symbolic link at the target also counts as existing.
    if (::lstat(target.constData(), &targetStat) == 0) {
        return kNsfFileExists;
    }

    std::unique_ptr<nsf::Connection> templateConnection;
    NsfStatus status =
        nsf::Connection::Open(source, nsf::Connection::Mode::ReadOnly, &templateConnection);
    if (status != kNsfOk) {
        return status;
    }

    // The copy is made under a hidden name beside the target and moved into place only when
    // complete, so a failure leaves nothing and an existing file is never replaced.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).path());
    // Target /d/new.nsf gives /d/.new.nsf.XXXXXX, whose last six characters mkostemp replaces with
    // a unique suffix.
    QByteArray scratch = folder + "/." +
                         QFile::encodeName(QFileInfo(QFile::decodeName(target)).fileName()) +
                         ".XXXXXX";
    // The file only reserves the name; VACUUM INTO accepts an existing empty file as its target.
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0) {
        return kNsfCannotCreate;
    }
    ::close(fd);

    // The copy's statement journal stays in memory: it holds whole pages, and a few of 16 KiB
    // would otherwise go to a scratch file in the system's temporary folder.
    status = templateConnection->Exec("PRAGMA temp_store = MEMORY");
    if (status != kNsfOk) {
        nsf::RemoveQuietly(scratch);
        return status;
    }
    {
        nsf::Statement vacuum(templateConnection->Handle(), "VACUUM INTO ?1");
        if (!vacuum.IsValid()) {
            nsf::RemoveQuietly(scratch);
            return nsf::StatusFromSqlite(vacuum.PrepareResult());
        }
        vacuum.BindText(1, scratch);
        const int rc = vacuum.Step();
        if (rc != SQLITE_DONE) {
            nsf::RemoveQuietly(scratch);
            const NsfStatus copyStatus = nsf::StatusFromSqlite(rc);
            // Failing to open the scratch file means the copy could not be created, so that is
            // reported as kNsfCannotCreate.
            return copyStatus == kNsfCannotOpen ? kNsfCannotCreate : copyStatus;
        }
    }
    templateConnection.reset();

    {
        std::unique_ptr<nsf::Connection> copy;
        status = nsf::Connection::Open(scratch, nsf::Connection::Mode::Create, &copy);
        if (status == kNsfOk) {
            status = nsf::CheckStore(*copy);
        }
        if (status == kNsfOk) {
            status = nsf::FinishCopy(*copy, options.GetCopyDesignOnly(), replica);
        }
        if (status != kNsfOk) {
            // The connection is closed before its files are deleted.
            copy.reset();
            nsf::RemoveQuietly(scratch);
            return status;
        }
    }
    if (!nsf::RenameNoReplace(scratch, target)) {
        // Saved before RemoveQuietly's unlink calls can overwrite errno; EEXIST means a file
        // appeared at the target after the lstat check.
        const int error = errno;
        nsf::RemoveQuietly(scratch);
        return error == EEXIST ? kNsfFileExists : kNsfCannotCreate;
    }
    nsf::SyncFolder(folder);
    newDatabase->impl_ = std::make_shared<nsf::DatabaseImpl>(target);
    return kNsfOk;
}

NsfStatus LNNotesSession::GetDatabase(const LNString& path, LNDatabase* database,
                                      const LNString& server) {
    if (const NsfStatus status = nsf::CheckCaller(); status != kNsfOk) {
        return status;
    }
    if (!server.IsEmpty()) {
        return kNsfRemoteServer;
    }
    if (database == nullptr || path.IsEmpty()) {
        return kNsfInvalidArgument;
    }
    const QByteArray resolved = nsf::ResolveDatabasePath(path.Bytes());
    std::unique_ptr<nsf::Connection> connection;
    // The read-only open is only a check: the connection is dropped on return and database gets
    // just the resolved path, so a failure leaves database untouched.
    const NsfStatus status =
        nsf::Connection::Open(resolved, nsf::Connection::Mode::ReadOnly, &connection);
    if (status != kNsfOk) {
        return status;
    }
    database->impl_ = std::make_shared<nsf::DatabaseImpl>(resolved);
    return kNsfOk;
}

void LNNotesSession::SetLockWait(std::chrono::milliseconds wait) {
    nsf::SetLockWait(wait);
}

std::chrono::milliseconds LNNotesSession::GetLockWait() {
    return nsf::LockWait();
}

void LNNotesSession::SetLockWaitStop(std::function<bool()> stopRequested) {
    nsf::SetLockWaitStop(std::move(stopRequested));
}

}  // namespace vp
