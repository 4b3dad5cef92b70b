#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "app/job_host.h"
#include "mailbox/collection_walk.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"

namespace vp {

// One mailbox the job of Open Folder opened.
struct ScannedMailbox {
    QString path;
    QString folderName;
    MailboxFormat format = MailboxFormat::Mbox;
    std::uint64_t count = 0;  // its messages
};

// What the job of Open Folder did.
struct CollectionScanOutcome {
    std::vector<ScannedMailbox> opened;  // in tree order
    std::int64_t skipped = 0;            // files of the folder that are no mailbox
    std::int64_t mailboxes = 0;          // mailboxes opened and added to the tree
    bool stopped = false;                // the user stopped the walk or the scans
    bool incomplete = false;             // some mailbox could not be opened or read to its end
};

// The job of Open Folder: walks sources.selectedPath (WalkCollection), then registers one
// MailboxEntry per mailbox found, reads it (the scan of a mailbox file; the list of message
// files of a maildir or a folder of .eml files), and adds it to the tree below one top item
// for the folder (its path), nested as its Notes folder name: "Inbox\Work" is the item
// "Work(3)" below the item of "Inbox"; a level that is no mailbox gets an item of its own name
// that saves nothing. A folder without any mailbox adds nothing to the tree and says
// NoMailboxFoundText in the log and a notice. Runs on a worker thread (or, headless, on the
// calling thread) and clears the RunningFlag before its closing notice.
CollectionScanOutcome RunCollectionScanJob(JobHost& host, MailboxSources& sources,
                                           FolderTreeModel& tree, bool nameEachSkipped = false);

// "Scanning process completed for selected folder, N mailboxes found: click on a folder to see
// recovered email items."
QString CollectionScannedText(std::int64_t mailboxes);

}  // namespace vp
