/*
 * Wraps the NSF store for the save job. NotesTarget owns the session and the target database. It
 * creates the database from a template, or opens an existing one exclusively with a bounded,
 * stoppable wait for locks. It binds TargetFolder objects to folders and makes TargetDocuments
 * that carry a "Form" item and the current source record. Saved documents reach the file in
 * batches, committed by count or elapsed time. The resume code reads back the source records held
 * in a folder and in the trash.
 */
#include "nsfexport/notes_target.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/ansi_text.h"
#include "app/data_folder.h"
#include "app/job_host.h"
#include "nsfexport/message_filing.h"
#include "nsfexport/save_log_lines.h"
#include "nsfexport/save_options.h"
#include "platform/notes/ln_datetime.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/ln_text.h"

namespace vp {

namespace {

// The item flags and options every value item and every raw body piece is made with.
constexpr std::uint32_t kValueItemFlags = 4;
constexpr std::uint32_t kValueItemOption = 0x20000;
constexpr std::uint32_t kRawItemFlags = 8;
constexpr std::uint32_t kRawItemOption = 0x10000;
constexpr std::uint16_t kRawHtmlItemType = 21;

// The status of LNStringTranslate is not looked at; the result is whatever it left in result.
LNString Translate(const QString& text) {
    LNString result;
    LNStringTranslate(text, 0, &result);
    return result;
}

// Paths go to the store as narrow text.
LNString PathString(const QString& path) {
    return LNString(NarrowText(path));
}

// Makes the job's dated output folder under `parent`. Two jobs started in the same second
// (two command-line runs into one folder) would name the same folder and the later would
// meet the earlier one's "Output.nsf"; the later takes "NAME (2)", "NAME (3)", ... instead.
// The folder is made, not only looked for, so two processes never pick the same one.
// Any other failure keeps the plain name: creating the database then names the reason.
QString MakeOutputFolder(const QString& parent, const QString& name) {
    // After 1000 taken names, the plain name is returned even though it exists, so creating the
    // database there names the failure.
    constexpr int kMostTries = 1000;
    for (int attempt = 1; attempt <= kMostTries; ++attempt) {
        const QString folder =
            parent + (attempt == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(attempt));
        // The returned folder has no trailing '/'; OpenTargetDatabase adds one before appending
        // the database name.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 || errno != EEXIST) {
            return folder;
        }
    }
    return parent + name;
}

}  // namespace

NsfStatus TargetFolder::SaveAndClose() {
    // The folder is closed whatever Save returns; only Save's status reaches the caller, and
    // Close's is dropped.
    const NsfStatus status = folder_.Save(0);
    folder_.Close();
    return status;
}

NsfStatus TargetDocument::AddText(const char* itemName, const QString& text, bool asValue) {
    LNText value;
    if (asValue) {
        value.SetValue(Translate(text), true);
    } else {
        value << Translate(text);
    }
    return document_.CreateItem(LNString(itemName), value, kValueItemFlags, kValueItemOption);
}

NsfStatus TargetDocument::AddDatetime(const char* itemName, const QDateTime& local) {
    const QDate date = local.date();
    const QTime time = local.time();
    LNDatetime datetime;
    // SetDate takes month, day, year in that order; the first step that fails returns its status
    // and no item is created.
    if (const NsfStatus status = datetime.SetDate(date.month(), date.day(), date.year())) {
        return status;
    }
    if (const NsfStatus status = datetime.SetTime(time.hour(), time.minute(), time.second(), 0)) {
        return status;
    }
    LNDatetimes value;
    if (const NsfStatus status = value.SetValue(datetime)) {
        return status;
    }
    return document_.CreateItem(LNString(itemName), value, kValueItemFlags, kValueItemOption);
}

NsfStatus TargetDocument::AddRawHtmlBodyPiece(QByteArrayView data) {
    LNItem item;
    return document_.CreateItem(LNString("Body"), kRawHtmlItemType, data.data(),
                                static_cast<std::uint32_t>(data.size()), kRawItemFlags,
                                kRawItemOption, &item);
}

NsfStatus TargetDocument::AddAttachment(const QString& path, const QString& attachmentName) {
    LNAttachment attachment;
    return document_.CreateAttachment(PathString(path), Translate(attachmentName), true,
                                      &attachment);
}

NsfStatus TargetDocument::AddAttachment(const QString& attachmentName, std::int64_t expectedSize,
                                        const LNContentReader& read) {
    return document_.CreateAttachment(Translate(attachmentName), expectedSize, read);
}

NsfStatus TargetDocument::SetUnread(bool unread) {
    return document_.SetUnread(unread);
}

NsfStatus TargetDocument::Save() {
    return document_.Save(0);
}

NsfStatus TargetDocument::FileInto(const TargetFolder& folder) {
    // The folder is const here, so a copy of its view takes the document.
    LNViewFolder target = folder.folder_;
    return target.FolderAddDocument(document_);
}

NotesThreadRegistration::NotesThreadRegistration() {
    // registered_ is set only when InitThread succeeded, so Term never calls TermThread for a
    // thread that was not registered.
    registered_ = session_.InitThread() == kNsfOk;
}

NotesThreadRegistration::~NotesThreadRegistration() {
    Term();
}

void NotesThreadRegistration::Term() {
    if (registered_) {
        session_.TermThread();
        registered_ = false;
    }
}

// The template lives in the program's data folder; callers may replace templatePath before a job.
NotesTarget::NotesTarget() : templatePath(DataFolder() + QStringLiteral("/sample.nsf")) {}

void NotesTarget::StartNotesSession() {
    // Term comes first, so a session from an earlier job is ended before Initialize starts a new
    // one registered for this thread.
    notesSession.Term(0);
    notesSession.Initialize(kNsfInterfaceVersion, 0, nullptr, kSessionRegisterThread, nullptr);
}

NsfStatus NotesTarget::OpenExistingDatabase(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait;
    // left clamps at zero. For example, with a 30000 ms wait, if GetDatabase used 12000 ms, Open
    // gets 18000 ms; after the deadline, both get 0 rather than a negative wait.
    const auto left = [&] {
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    // The lock wait is set on the session class, not on this object, so the usual value is saved
    // here and put back before returning, whatever the outcome.
    const std::chrono::milliseconds usualWait = LNNotesSession::GetLockWait();
    // Starts from an empty handle so a failure never leaves one from an earlier job.
    notesDatabase = LNDatabase();
    LNNotesSession::SetLockWait(left());
    NsfStatus status =
        notesSession.GetDatabase(PathString(databasePath_), &notesDatabase, LNString());
    if (status == kNsfOk) {
        // Held for this job alone until it closes the database. An existing database is
        // found by reading it; only opening it for work finds that it may not be written.
        LNNotesSession::SetLockWait(left());
        status = notesDatabase.Open(kDatabaseOpenExclusive);
    }
    LNNotesSession::SetLockWait(usualWait);
    return status;
}

NsfStatus NotesTarget::OpenTargetDatabase(JobHost& host, SaveOptions& options,
                                          const QDateTime& jobStart) {
    lastError_.clear();
    stoppedWhileWaiting_ = false;
    notesDatabase = LNDatabase();
    NsfStatus status = kNsfOk;
    if (existingDatabaseMode) {
        databasePath_ = options.savePath;
        host.AppendLog(OpeningDatabaseLine());
        // A first try with no wait finds a busy database at once, so the waiting line is logged
        // only when there really is something to wait for.
        status = OpenExistingDatabase(std::chrono::milliseconds(0));
        if (status == kNsfBusy && lockWait.count() > 0) {
            // Another program is writing into it: wait for the whole database, once, rather
            // than for every message. Stop ends the wait.
            host.AppendLog(WaitingForDatabaseLine(databasePath_, lockWait));
            // The stop check captures host by reference, so it is cleared straight after the wait
            // and never outlives this call.
            LNNotesSession::SetLockWaitStop([&host] { return !host.running.IsRunning(); });
            status = OpenExistingDatabase(lockWait);
            LNNotesSession::SetLockWaitStop(nullptr);
            // Still busy while the job is stopped means Stop ended the wait; busy while still
            // running means the whole lockWait ran out.
            stoppedWhileWaiting_ = status == kNsfBusy && !host.running.IsRunning();
        }
    } else {
        // New mode: savePath names the parent folder and is replaced by the dated folder made
        // under it, so later log lines and the completion line name the real output folder.
        QString folder = MakeOutputFolder(options.savePath, OutputFolderName(jobStart));
        if (!folder.endsWith(u'/')) {
            folder += u'/';
        }
        options.savePath = folder;
        databasePath_ = folder + OutputDatabaseName();
        host.AppendLog(CreatingDatabaseLine());
        LNCreateDatabaseOptions createOptions;
        // Only the template's design is copied, so the new database starts with no documents.
        createOptions.SetCopyDesignOnly(true);
        status = notesSession.CreateDatabaseCopyOrReplica(PathString(templatePath), LNString(),
                                                          PathString(databasePath_), LNString(),
                                                          createOptions, &notesDatabase, false);
        if (status == kNsfOk) {
            status = notesDatabase.Open(kDatabaseOpenExclusive);
        }
    }
    if (status != kNsfOk) {
        // Stop takes precedence, then a database in use, then a plain "path: status text".
        lastError_ = stoppedWhileWaiting_ ? StoppedWaitingForDatabaseLine(databasePath_)
                     : status == kNsfBusy
                         ? DatabaseInUseText(databasePath_)
                         : QStringLiteral("%1: %2").arg(databasePath_, NsfStatusText(status));
        // The half-obtained handle is dropped so no later call writes into a database this job
        // failed to open.
        notesDatabase = LNDatabase();
        return status;
    }
    // The title is written only when it changes: a database that holds every message
    // already is left as it was.
    const LNString title("MyDatabase");
    LNString current;
    // A title that cannot be read is written anyway; the titles are compared as bytes.
    if (notesDatabase.GetTitle(&current) != kNsfOk || current.Bytes() != title.Bytes()) {
        status = notesDatabase.SetTitle(title);
        if (status != kNsfOk) {
            lastError_ = WriteErrorText(status);
            // The database was opened, so it is closed before its handle is dropped.
            notesDatabase.Close();
            notesDatabase = LNDatabase();
            return status;
        }
    }
    // Batching and the commit timer start only once the database is ready, so BatchDue's interval
    // counts from here.
    notesDatabase.BeginBatch();
    sinceCommit_.start();
    return kNsfOk;
}

QString NotesTarget::WriteErrorText(NsfStatus status) const {
    // A nonzero system error gives the system's message for it; zero falls back to the store's own
    // text for the status.
    const int error = notesDatabase.GetSystemError(status);
    return QStringLiteral("cannot write %1: %2")
        .arg(databasePath_,
             error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : NsfStatusText(status));
}

bool NotesTarget::BatchDue() const {
    const std::int64_t count = notesDatabase.GetBatchDocumentCount();
    // With 500 and 250 ms, three documents become due after 300 ms. An empty batch is never due by
    // time, so an idle job commits nothing.
    return count >= batchDocuments ||
           (count > 0 && sinceCommit_.isValid() &&
            std::chrono::milliseconds(sinceCommit_.elapsed()) >= batchInterval);
}

NsfStatus NotesTarget::CommitBatch() {
    // The timer restarts before the commit, so the interval runs afresh even when the commit
    // fails.
    sinceCommit_.start();
    return notesDatabase.CommitBatch();
}

std::int64_t NotesTarget::UncommittedDocumentCount() const {
    return notesDatabase.GetBatchDocumentCount();
}

bool NotesTarget::BatchLost() const {
    return notesDatabase.IsBatchLost();
}

void NotesTarget::OpenTargetFolder(const QString& name, TargetFolder& folder) {
    const LNString translated = Translate(name);
    // An existing folder of that name is reused (an existing database, or an earlier mailbox with
    // the same folder name), then creation is tried, then a fallback.
    if (notesDatabase.GetViewFolder(translated, &folder.folder_) == kNsfOk) {
        return;
    }
    if (notesDatabase.CreateFolder(translated, &folder.folder_) == kNsfOk) {
        return;
    }
    // RunSaveJob resets the counter for each job, so a job's first fallback is "Folder #1", its
    // second "Folder #2", and so on.
    ++fallbackFolderCount;
    const LNString fallback = Translate(QStringLiteral("Folder #%1").arg(fallbackFolderCount));
    // An existing database may hold a "Folder #<n>" of an earlier job already: file into it
    // rather than into whatever folder the object designated before.
    if (notesDatabase.CreateFolder(fallback, &folder.folder_) != kNsfOk) {
        notesDatabase.GetViewFolder(fallback, &folder.folder_);
    }
}

NsfStatus NotesTarget::FindFolder(const QString& name, TargetFolder& folder) {
    LNViewFolder found;
    const NsfStatus status = notesDatabase.GetViewFolder(Translate(name), &found);
    if (status != kNsfOk) {
        return status;
    }
    // A view with that name is refused, and folder keeps its earlier binding.
    if (!found.IsFolder()) {
        return kNsfNotAFolder;
    }
    folder.folder_ = found;
    return kNsfOk;
}

NsfStatus NotesTarget::OpenFilingFolder(const QString& name, TargetFolder& folder) {
    const NsfStatus status = FindFolder(name, folder);
    // Only "not found" leads to creating the folder; kNsfNotAFolder and store errors go back to
    // the caller as they are.
    if (status != kNsfViewFolderNotFound) {
        return status;
    }
    return notesDatabase.CreateFolder(Translate(name), &folder.folder_);
}

NsfStatus NotesTarget::CreateDocument(TargetDocument& document) {
    if (const NsfStatus status = notesDatabase.CreateDocument(&document.document_)) {
        return status;
    }
    // With no source set (SetDocumentSource(std::nullopt)), the document records none, and resume
    // cannot recognise it later.
    if (documentSource_) {
        if (const NsfStatus status = document.document_.SetSource(*documentSource_)) {
            return status;
        }
    }
    // Every document gets Form "Memo", appended as an entry.
    return document.AddText("Form", QStringLiteral("Memo"), false);
}

NsfStatus NotesTarget::ForEachFolderSource(
    const TargetFolder& folder, const QByteArray& path,
    const std::function<void(const NsfDocumentSource&)>& each) {
    LNViewFolder target = folder.folder_;
    return target.ForEachDocumentSource(LNString(path), each);
}

NsfStatus NotesTarget::ForEachHeldSource(
    const TargetFolder& folder, const QByteArray& path,
    const std::function<void(const NsfDocumentSource&)>& each) {
    if (const NsfStatus status = ForEachFolderSource(folder, path, each)) {
        return status;
    }
    TargetFolder trash;
    // A database with no trash folder, or only a view of that name, adds nothing, and the folder's
    // records stand alone with kNsfOk.
    if (FindFolder(TrashFolderName(), trash) != kNsfOk) {
        return kNsfOk;
    }
    return ForEachFolderSource(trash, path, each);
}

NsfStatus NotesTarget::ReadHeldSources(const QString& databasePath, const QString& folderName,
                                       const QByteArray& path,
                                       const std::function<void(const NsfDocumentSource&)>& each) {
    LNDatabase database;
    NsfStatus status = notesSession.GetDatabase(PathString(databasePath), &database, LNString());
    if (status == kNsfOk) {
        // Opened without the exclusive flag, only to read; nothing is written and no batch is
        // started.
        status = database.Open();
    }
    if (status != kNsfOk) {
        return status;
    }
    for (const QString& name : {folderName, TrashFolderName()}) {
        LNViewFolder folder;
        if (database.GetViewFolder(Translate(name), &folder) != kNsfOk ||
            (name == TrashFolderName() && !folder.IsFolder())) {
            continue;  // no such folder (a view of that name files nothing): nothing there
        }
        status = folder.ForEachDocumentSource(LNString(path), each);
        // Each folder is closed after its records are read. The first failing read stops the loop
        // and its status is returned. A folder that is skipped leaves the status as it was,
        // kNsfOk.
        folder.Close();
        if (status != kNsfOk) {
            break;
        }
    }
    // The database is closed on every path that opened it, before its status is returned.
    database.Close();
    return status;
}

NsfStatus NotesTarget::CloseTargetDatabase() {
    return notesDatabase.Close();
}

}  // namespace vp
