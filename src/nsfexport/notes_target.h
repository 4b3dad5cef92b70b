#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_note.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_status.h"

namespace vp {

class JobHost;
struct SaveOptions;

// The Notes layer of the save: the session, the target database, its folders and the calls
// that make one document. It is the only code that talks to the NSF store; the document
// writer and the save job go through it.

// One Notes folder of the target database. A copy designates the same folder.
class TargetFolder {
public:
    // Stores the folder note and releases it (after the last message of a mailbox); the
    // status of storing it.
    NsfStatus SaveAndClose();

private:
    friend class NotesTarget;
    friend class TargetDocument;
    LNViewFolder folder_;
};

// One new mail document. Nothing is stored until Save; a document that goes unsaved leaves
// nothing in the database.
class TargetDocument {
public:
    // A text item (flags 4, replace option). asValue: the text is set as the one value of the
    // item (SetValue); otherwise it is appended as an entry (operator<<).
    NsfStatus AddText(const char* itemName, const QString& text, bool asValue);
    // A date-time item holding one calendar value: the date and time fields of local, as
    // they are (no time zone), to the second.
    NsfStatus AddDatetime(const char* itemName, const QDateTime& local);
    // One raw "Body" piece of UTF-16 HTML (item type 21, flags 8, append option).
    NsfStatus AddRawHtmlBodyPiece(QByteArrayView data);
    // Attaches the content of the file at path under the name attachmentName.
    NsfStatus AddAttachment(const QString& path, const QString& attachmentName);
    // Attaches the content that read hands out (see LNContentReader) under attachmentName.
    NsfStatus AddAttachment(const QString& attachmentName, std::int64_t expectedSize,
                            const LNContentReader& read);

    // Marks the document unread; stored by Save.
    NsfStatus SetUnread(bool unread);

    NsfStatus Save();
    NsfStatus FileInto(const TargetFolder& folder);

private:
    friend class NotesTarget;
    LNDocument document_;
};

// Registers the calling worker thread with the store for its life (InitThread / TermThread
// on a session object of the worker's own).
class NotesThreadRegistration {
public:
    NotesThreadRegistration();
    ~NotesThreadRegistration();
    NotesThreadRegistration(const NotesThreadRegistration&) = delete;
    NotesThreadRegistration& operator=(const NotesThreadRegistration&) = delete;

    // Ends the registration early (before the job's last report); later calls do nothing.
    void Term();

private:
    LNNotesSession session_;
    bool registered_ = false;
};

// The session and target database, held by the frame (or the command-line converter) for its
// whole life.
class NotesTarget {
public:
    NotesTarget();

    // On the user-interface thread, before the save worker starts: terminates the session
    // and initialises it again. Both statuses are ignored, as a later database call reports.
    void StartNotesSession();

    // On the worker: creates the new database from the template (new mode) or opens the
    // chosen one (existing mode), logs which, opens it and sets its title "MyDatabase".
    // In new mode options.savePath becomes the created output folder (ending in '/').
    // 0 = ready; otherwise the database does not exist for this job, and LastError() says
    // why in plain words.
    NsfStatus OpenTargetDatabase(JobHost& host, SaveOptions& options, const QDateTime& jobStart);

    // Binds folder to the Notes folder name, creating it when missing; a name that can be
    // neither found nor created gives a fallback folder "Folder #<n>".
    void OpenTargetFolder(const QString& name, TargetFolder& folder);

    // Binds folder to the folder name that documents go into besides (or, for "($Trash)",
    // instead of) their mailbox's folder, creating it when missing. No fallback: not kNsfOk
    // when the name cannot be a folder's (kNsfBadFolderName), a view has it (kNsfNotAFolder)
    // or the store failed.
    NsfStatus OpenFilingFolder(const QString& name, TargetFolder& folder);
    // Binds folder to the existing folder name; not kNsfOk when there is none.
    NsfStatus FindFolder(const QString& name, TargetFolder& folder);

    // Binds document to a new document of the target database with its "Form" item, and the
    // source set by SetDocumentSource.
    NsfStatus CreateDocument(TargetDocument& document);

    // The source recorded with the documents made from now on (none: no record).
    void SetDocumentSource(std::optional<NsfDocumentSource> source) {
        documentSource_ = std::move(source);
    }
    // The sources of the documents in folder that came from the file at path (narrow), one
    // at a time, in message order.
    NsfStatus ForEachFolderSource(const TargetFolder& folder, const QByteArray& path,
                                  const std::function<void(const NsfDocumentSource&)>& each);
    // What a resumed save finds of the file at path: the sources of ForEachFolderSource, then
    // those of the documents of "($Trash)" (messages marked deleted go there instead).
    NsfStatus ForEachHeldSource(const TargetFolder& folder, const QByteArray& path,
                                const std::function<void(const NsfDocumentSource&)>& each);
    // The same, read from the Notes folder folderName of the database at databasePath
    // without writing anything. On a thread registered with the session (the window's, after
    // StartNotesSession), before the job opens the database.
    NsfStatus ReadHeldSources(const QString& databasePath, const QString& folderName,
                              const QByteArray& path,
                              const std::function<void(const NsfDocumentSource&)>& each);

    // The save's documents reach the file in batches: every batchDocuments documents, or once
    // batchInterval has passed since the last commit, whichever comes first, and always at
    // CommitBatch (end of a folder, Stop, end of the job). A crash loses at most the batch in
    // hand, never part of a document.
    bool BatchDue() const;
    // Not kNsfOk when the documents saved since the last commit did not reach the file.
    NsfStatus CommitBatch();
    // Documents saved since the last commit.
    std::int64_t UncommittedDocumentCount() const;
    // The batch in hand is lost already (CommitBatch will say so).
    bool BatchLost() const;

    // At the end of the job: commits the batch in hand, leaves the file at rest and closes
    // it. Not kNsfOk when a step failed (WriteErrorText says what); the database is closed
    // either way.
    NsfStatus CloseTargetDatabase();

    int batchDocuments = 500;
    std::chrono::milliseconds batchInterval{250};

    // How long opening an existing database waits, in all, while another program writes
    // into it, before the job gives up with kNsfBusy. Once open, the database is this job's
    // alone until it closes, so nothing waits per message.
    std::chrono::milliseconds lockWait{30000};

    // What a failed write into the open database says: "cannot write <file>: <the system's
    // reason>" ("No space left on device", "File too large", ...).
    QString WriteErrorText(NsfStatus status) const;

    // The database file of the running or last job.
    QString DatabasePath() const { return databasePath_; }
    QString LastError() const { return lastError_; }
    // The user stopped the job while OpenTargetDatabase waited for a database in use: it
    // gave up without opening it.
    bool StoppedWhileWaiting() const { return stoppedWhileWaiting_; }

    // The template the new database takes its design from: "sample.nsf" in the program's
    // data folder unless set otherwise.
    QString templatePath;

    bool existingDatabaseMode = false;
    int fallbackFolderCount = 0;

private:
    // GetDatabase and the exclusive Open of the existing database at databasePath_, waiting
    // at most wait in all for another program's lock.
    NsfStatus OpenExistingDatabase(std::chrono::milliseconds wait);

    LNNotesSession notesSession;
    LNDatabase notesDatabase;
    QElapsedTimer sinceCommit_;
    std::optional<NsfDocumentSource> documentSource_;
    QString databasePath_;
    QString lastError_;
    bool stoppedWhileWaiting_ = false;
};

}  // namespace vp
