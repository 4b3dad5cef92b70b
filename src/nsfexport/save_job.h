#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "mailbox/folder_tree_model.h"
#include "mailbox/notes_folder_names.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_options.h"
#include "platform/notes/ln_note.h"

namespace vp {

class CMailboxFile;
class JobHost;
struct MessageFiling;
struct MailboxSources;

// Messages a folder holds already from one mailbox file, by their index, with the SHA-256 of
// the block each was saved from: 40 bytes a message, so that resuming the save of a mailbox
// of millions of messages stays light. Add them all, then Seal before asking.
class HeldMessageTable {
public:
    // sha256Hex: 64 hex digits; a record with anything else can match no message.
    void Add(std::int64_t index, const QByteArrayView& sha256Hex);
    void Seal();
    // Whether the message at index was saved from a block with this digest (64 hex digits).
    bool Holds(std::int64_t index, const QByteArrayView& sha256Hex) const;
    // How many held messages have an index below total (the mailbox's messages now).
    std::int64_t CountBelow(std::int64_t total) const;
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::int64_t index;
        std::array<unsigned char, 32> digest;
    };
    static bool Digest(const QByteArrayView& hex, std::array<unsigned char, 32>* digest);
    // Grows a block at a time: a vector's doubling would hold up to three times the table
    // while it moves.
    std::deque<Entry> entries_;
};

// The messages of a mailbox file as it is now (file: its path, length and time) that a
// folder holds from it already: the records of other files, or of this file before it
// changed, do not count. A save with resume skips each message found here whose block still
// has that digest.
HeldMessageTable HeldMessages(const std::vector<NsfDocumentSource>& records,
                              const NsfDocumentSource& file);

// Of one ticked mailbox: how many of its messages the database holds already (as above).
struct HeldMailbox {
    QString folderName;
    std::int64_t held = 0;
    std::int64_t total = 0;
};
// For a save into the existing database at databasePath, before the job starts (on the
// thread that runs the tree): the ticked mailboxes of which it holds messages already.
std::vector<HeldMailbox> HeldMessagesOfTickedMailboxes(NotesTarget& target,
                                                       const QString& databasePath,
                                                       const FolderTreeModel& tree,
                                                       const MailboxSources& sources);

// The question a save into such a database asks: "<database> already holds N of the M
// messages of <folder>. Save only the other M - N?" (several mailboxes: their names and sums).
QString SaveOnlyTheOthersQuestion(const QString& databasePath,
                                  const std::vector<HeldMailbox>& held);

// The save job: writes every ticked folder item of the tree into the target database, one
// Notes folder per mailbox and one document per message, with the job host's progress bar
// and log. It runs on the save worker (or the calling thread of the command-line converter);
// the tree is read through JobHost::RunOnUi.
class SaveJob {
public:
    SaveJob(JobHost& host, MailboxSources& sources, FolderTreeModel& tree, SaveOptions& options,
            NotesTarget& target);
    ~SaveJob();
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    // The worker: sets the RunningFlag, opens the target database, saves the ticked folders
    // in tree order and reports completion; clears the flag on both ways out. 0 when no
    // database could be made or opened, 1 otherwise.
    int RunSaveJob();

    // Walks the tree from item on, saving every folder item that reads as ticked.
    void SaveCheckedFolders(TreeItem item, TargetFolder& folder);

    // The Notes folder name of a folder item (its label cut before the last "("), with its
    // source made the current one; empty for any other item.
    QString FolderNameForItem(TreeItem item);

    // Saves every message of the current source into folder; 1.
    int SaveMailbox(TargetFolder folder, const QString& folderName);

    // Resume: a message the target folder already holds from the same source (the same file,
    // unchanged in length and time, the same message bytes at the same index) is skipped. A
    // source that changed since its documents were saved is saved anew, and the log says so.
    bool resume = false;

    // How many messages threads of their own read and open ahead of the one that writes them
    // (0: one thread does both), and how many such threads (0: one per processor core). Log
    // lines, progress and documents come in the messages' order either way, and Stop ends the
    // job before the next message is written.
    int readAhead = 16;
    int parserThreads = 0;

    // Messages skipped by resume in this job.
    std::int64_t SkippedCount() const { return skippedCount_; }

    // The messages of the folder items that read as ticked, walking as SaveCheckedFolders
    // walks from first.
    std::int64_t TickedMessageCount(TreeItem first);

    // Messages that could not be saved in this job (each named by a log line).
    std::int64_t NotSavedCount() const { return notSavedCount_; }
    std::int64_t SavedCount() const { return savedCount_; }
    // True when the user stopped the job: before its last message, or while it waited for
    // a database in use (then nothing was saved and RunSaveJob gave 0).
    bool Stopped() const { return stopped_; }
    // Why the job ended without a database, or stopped on a write into the database that
    // failed, in plain words; empty otherwise.
    QString FailureText() const { return failureText_; }
    // True when the job stopped on a failed write (a full disk, a file over its size limit,
    // an I/O error), or the database could not be finished when it was closed: the messages
    // the log names as saved are in the database.
    bool WriteFailed() const { return writeFailed_; }

    // The job's clock (the output folder is named after the job start).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

private:
    struct PreparedMessage;
    class ReadAheadQueue;

    // The reading half of a message: its block, its digest, whether resume skips it, and the
    // message opened by the component with the fields its document takes. Touches only the
    // scanner (under scannerMutex), never the host or target. savedDigests: of a mailbox of
    // one file per message, how many documents of each digest the folder holds from it; a
    // message whose digest is left there is skipped (and counted off), wherever it stands now.
    static PreparedMessage Prepare(CMailboxFile& scanner, std::mutex& scannerMutex, bool isImm,
                                   int saveHtmlBody, NsfDocumentSource source,
                                   const HeldMessageTable& saved,
                                   QHash<QByteArray, int>* savedDigests, std::uint64_t index);

    // A message saved in the batch in hand, named again should the batch be lost.
    struct UncommittedMessage {
        QString folderName;
        QString subject;
        std::int64_t itemNumber;
        std::int64_t total;
    };

    // After each message: forgets what the store has committed meanwhile and commits the
    // batch when it is due.
    void CommitBatchIfDue();
    // Commits the batch in hand; a batch that did not reach the file is logged message by
    // message as not saved.
    void CommitBatch();

    void LogNotSaved(const QString& folderName, const QString& subject, std::int64_t itemNumber,
                     std::int64_t total, const QString& reason);

    // A folder documents are filed in besides (or, for "($Trash)", instead of) their
    // mailbox's, opened or made at its first use in the job; nullptr when it cannot be one
    // (reason then says why, once: later calls for that name give nullptr and no reason).
    const TargetFolder* FilingFolder(const QString& name, QString* reason);
    // The folders of the message's filing, each a Gmail label that can be one; the labels
    // that cannot are logged once each.
    std::vector<std::pair<QString, TargetFolder>> LabelFolders(const MessageFiling& filing,
                                                               const QString& folderName,
                                                               std::int64_t itemNumber,
                                                               std::int64_t total);
    // Stores and releases the filing folders at the end of the job.
    void CloseFilingFolders();

    // Stops the job after a write that failed: nothing more can reach the database.
    void FailWrite(const QString& reason);
    // Closes the database at the end of the job; a close that fails fails the job.
    void CloseDatabase();

    JobHost& host_;
    MailboxSources& sources_;
    FolderTreeModel& tree_;
    SaveOptions& options_;
    NotesTarget& target_;
    // The Notes folders of this job: a mailbox found in a folder gets one of its own.
    DistinctFolderNames folderNames_;
    bool currentFromWalk_ = false;  // the current source was found by a walk
    std::deque<UncommittedMessage> uncommitted_;
    // By name: the folder, or none for a name that cannot be one.
    std::map<QString, std::optional<TargetFolder>> filingFolders_;
    std::int64_t notSavedCount_ = 0;
    std::int64_t skippedCount_ = 0;
    std::int64_t savedCount_ = 0;
    std::int64_t totalCount_ = 0;
    bool stopped_ = false;  // the user stopped the job before its last message
    bool writeFailed_ = false;
    QString failureText_;
    QString closeFailureText_;  // the database could not be finished at the end
    // The message in hand, named by the line of a job that stops on a failed write.
    QString currentFolder_;
    std::int64_t currentItem_ = 0;
    std::int64_t currentTotal_ = 0;
};

}  // namespace vp
