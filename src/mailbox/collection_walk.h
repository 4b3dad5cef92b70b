#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/job_host.h"

namespace vp {

// The kinds of mailbox a walk recognises.
enum class MailboxFormat { Mbox, Imm, Maildir, Eml };

// "mbox", "imm", "maildir" or "eml".
QString MailboxFormatName(MailboxFormat format);

// One mailbox a walk found.
struct FoundMailbox {
    QString path;        // the mailbox file, or the folder of a maildir or of .eml files
    QString folderName;  // its Notes folder: levels separated by "\", distinct in the walk
    MailboxFormat format = MailboxFormat::Mbox;
    QStringList messageFiles;  // maildir and .eml folder: one file per message, in name order
};

struct CollectionWalkResult {
    QString folder;                       // the folder walked, as given
    std::vector<FoundMailbox> mailboxes;  // in the order of their Notes folder names
    std::int64_t skipped = 0;             // files that are no mailbox
    bool stopped = false;                 // the RunningFlag was cleared during the walk
};

// Walks folder and everything below it and finds the mailboxes in it by their content:
// - an MBOX file: a regular file whose first line begins "From " (after an optional UTF-8
//   byte-order mark), or an empty file beside a Thunderbird index of its name plus ".msf";
// - an .imm container: a name ending in ".imm" whose start looks like a container;
// - a maildir: a folder holding cur/ and new/ (its messages: the files of both, in name
//   order; tmp/ is ignored), and each Maildir++ subfolder ".A.B" in it;
// - a folder holding .eml files that begin like a message: one mailbox of them, in name order.
// Notes folder names follow the tree below folder, "\" between levels: ".sbd" is dropped from
// folder names, an Apple Mail bundle "Name.mbox/mbox" is "Name", a maildir or a folder of
// .eml files is named after its folder (the walked folder's own name when it is one), a
// Maildir++ subfolder ".A.B" of maildir "M" is "M\A\B"; a mailbox file keeps its name.
//
// Reads only; links are followed only where they lead to a place inside folder, and every
// folder is entered once (by device and inode). A file or folder that cannot be read is
// named in the log with the reason, and the walk goes on. The files skipped are counted in
// one log line at the end (SkippedFilesLine), and with nameEachSkipped also named one line
// each (NotAMailboxLine); the status text shows progress. Stops at the next entry once the
// RunningFlag is cleared.
CollectionWalkResult WalkCollection(JobHost& host, const QString& folder,
                                    bool nameEachSkipped = false);

// "Not a mailbox: <path>": a file the walk skipped (shown on a terminal with --verbose).
QString NotAMailboxLine(const QString& path, const QString& why = QString());
// "Skipped 4 files of <folder> that are not mailboxes."
QString SkippedFilesLine(std::int64_t count, const QString& folder);
// "No mailbox found in <folder>."
QString NoMailboxFoundText(const QString& folder);
// "Could not read <path>: <reason>."
QString CouldNotReadLine(const QString& path, const QString& reason);

// A Maildir++ folder name decoded from IMAP's modified UTF-7 ("Entw&APw-rfe" is "Entwürfe");
// text that is not valid modified UTF-7 is kept as it is.
QString DecodeModifiedUtf7(const QString& name);

}  // namespace vp
