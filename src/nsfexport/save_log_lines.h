#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace vp {

// The log lines of the save job and the document writer.

// One line per message written: "<folder>\<subject>[<from>][<n>/<total>]  is saving....".
QString MessageSavingLine(const QString& folderName, const QString& subject, const QString& from,
                          std::int64_t itemNumber, std::int64_t total);

// One line per message that could not be saved, naming it and the reason:
// "Message not saved: <folder>\<subject>[<n>/<total>]: <reason>" (the subject when known).
QString MessageNotSavedLine(const QString& folderName, const QString& subject,
                            std::int64_t itemNumber, std::int64_t total, const QString& reason);

// Before the completion line, when some messages were not saved: "<n> message(s) not saved."
QString MessagesNotSavedCountLine(std::int64_t count);

QString ProcessingFolderLine(const QString& folderName);
QString SaveCompletedLine(const QString& savePath);
inline QString SaveCompletedText() {
    return QStringLiteral("Saving process completed.");
}
// What a save job did, for its completion box.
struct SaveCounts {
    std::int64_t saved = 0;
    std::int64_t notSaved = 0;
    std::int64_t total = 0;    // messages of the folders ticked when the job started
    bool stopped = false;      // the user stopped the job before its last message
    std::int64_t skipped = 0;  // already in the database from an earlier run (resume)
};

// The completion box: "Saving process completed." with the messages saved (and those that
// could not be saved, and those skipped as held already, when there are any) and the
// destination; a stopped job's box begins with "Stopped by the user after N of M messages."
// and names the messages the stop left.
QString SaveCompletedBoxText(const SaveCounts& counts, const QString& destination);

inline QString DatabaseNotCreatedText() {
    return QStringLiteral("Database not created");
}
inline QString DatabaseNotCreatedLine() {
    return QStringLiteral("Database not created.");
}
// With the reason, when one is known ("<path>: The file is not an NSF store."): the box
// "Database not created" and its log line "Database not created: <reason>".
QString DatabaseNotCreatedText(const QString& reason);
QString DatabaseNotCreatedLine(const QString& reason);
inline QString CreatingDatabaseLine() {
    return QStringLiteral("Creating NSF Database.");
}
// Another program holds the existing database: "<path> is in use by another program: waiting
// up to <n> s for it."
QString WaitingForDatabaseLine(const QString& path, std::chrono::milliseconds wait);
// The refusal once the wait is over: "The database is in use by another program: <path>"
// with what was done about it.
QString DatabaseInUseText(const QString& path);
// Stop during that wait: "Stopped by the user while waiting for <path>: nothing was saved
// into it."
QString StoppedWaitingForDatabaseLine(const QString& path);
// A write into the database or the scratch folder failed, and the job stopped at that
// message: "Saving process stopped at <folder>[<n>/<total>]: <reason>".
QString SaveFailedLine(const QString& folderName, std::int64_t itemNumber, std::int64_t total,
                       const QString& reason);
// The database could not be finished when the job closed it (its last commit or folding
// its log back into the file failed): "Saving process stopped at closing the database:
// <reason>".
QString SaveNotClosedLine(const QString& reason);
// The box of a job that stopped on a failed write: its line, the counts and the destination.
QString SaveFailedBoxText(const QString& failedLine, const SaveCounts& counts,
                          const QString& destination);

// After a mailbox some of whose messages were marked deleted: "<n> messages of <folder> were
// marked deleted and went to ($Trash)." ("1 message ... was" for one).
QString MessagesMarkedDeletedLine(std::int64_t count, const QString& folderName);
// A Gmail label that cannot be a Notes folder, said once per label and job: "The Gmail label
// "<label>" of <folder>[<n>/<total>] cannot be a Notes folder (<reason>): the messages that
// carry it are saved without that folder."
QString LabelNotAFolderLine(const QString& label, const QString& reason, const QString& folderName,
                            std::int64_t itemNumber, std::int64_t total);
// ($Trash) cannot be opened or made: "($Trash) cannot be used (<reason>): the messages marked
// deleted are saved into their mailbox's folder."
QString TrashNotAFolderLine(const QString& reason);

inline QString OpeningDatabaseLine() {
    return QStringLiteral("Opening existing NSF Database.");
}

}  // namespace vp
