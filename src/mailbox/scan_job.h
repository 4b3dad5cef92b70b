#pragma once

#include <QString>
#include <cstdint>

#include "app/job_host.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"

namespace vp {

// The scan job: registers sources.selectedPath as a new MailboxEntry, adds its file item to
// the tree, builds its boundary table, adds the folder item labelled with the message count,
// and reports completion (log line and notice); it clears the RunningFlag before the notice.
// Runs on a worker thread (or, headless, on the calling thread); the tree and the sources are
// changed only through host.RunOnUi. Returns 1.
//
// When the file cannot be opened, the file item stays without a folder item and the log names
// the file and the reason before the completion line. A scan that a read error ended logs
// ScanFailedText (the file, the reason, the messages found) in place of the completion line
// and shows it in the box; the folder item lists the messages found. A scan the user stopped
// logs "Stopped by the user after N of M bytes." before the completion line and puts it above
// the notice's text.
int RunScanJob(JobHost& host, MailboxSources& sources, FolderTreeModel& tree);

// The line that takes the completion line's place when a read error ended the scan: it names
// the file, the reason and the number of messages found before the error.
QString ScanFailedText(const QString& path, const QString& reason, std::uint64_t messagesFound);

// The log line that says why a source gave no folder item: "Could not open <path>: <reason>."
QString CannotOpenText(const QString& path, const QString& reason);

// "Scanning process completed for selected file, click on folder to see recovered email items."
QString ScanCompletedText();

// Whether the path names an .imm container: its last four characters are exactly ".imm".
bool IsImmPath(const QString& path);

// The file name of a path: the text after its last '/', empty when it has none.
QString FileNameOf(const QString& path);

// The folder beside an .imm container that holds its attachments: the path up to its last
// '/' (nothing when it has none), then "/Attachments/".
QString AttachmentsFolderFor(const QString& path);

// Whether the messages of a scanned source carry Gmail labels (an "X-Gmail-Labels" header,
// as every message of a Google Takeout mailbox has). Only the head of its first message is
// read: no message is parsed twice for this.
bool CarriesGmailLabels(CMailboxFile& scanner);
// "<folder> carries Gmail labels."
QString CarriesGmailLabelsLine(const QString& folderName);

// The folder item's label: the file name, "(", the message count, ")".
QString FolderItemLabel(const QString& path, std::uint64_t messageCount);

}  // namespace vp
