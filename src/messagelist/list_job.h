#pragma once

#include <QString>
#include <cstdint>

#include "app/job_host.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"
#include "messagelist/message_list_model.h"
#include "messagelist/message_row.h"
#include "reader/message_info.h"

namespace vp {

// The list job: fills list with one row per message of the folder item
// sources.selectedFolderItem. Every message block is cut out of the open source, handed to the
// message component from memory (as LoadMessageInfo reads a file; nothing is written to disk)
// and added as a row; for .imm sources empty From, Subject and To are taken from the raw bytes.
// Reports the status text, log lines and progress as it goes, stops before the next message when
// the RunningFlag is cleared (logging "Stopped by the user after N of M messages."), and at
// the end names the row to preview, row number 0 (host.PreviewItem(0)): the window starts that
// preview as a job of its own once this job's worker has ended.
//
// The caller has emptied the list and set the RunningFlag; the job clears the flag on every
// way out. Runs on a worker thread (or, headless, on the calling thread); the tree, the list
// and the sources are touched only through host.RunOnUi. The message component must have been
// initialised. Returns 1 when it ran through, 0 when the item has no parent or no entry number.
int FillMessageList(JobHost& host, MailboxSources& sources, const FolderTreeModel& tree,
                    MessageListModel& list);

// The label that status and log lines use for a mailbox: from the file item's text (the full
// path), the part after the last '/', then the part of that after its last '.'. Empty when the
// path has no '/' or the file name no '.'.
QString SourceLabel(const QString& fileItemText);

// The row for a message: "Email", "Yes" when it has attachments, its addressing, subject and
// date; index is the message's position in the boundary table.
MessageRow MakeMessageRow(const MessageInfo& info, std::uint32_t index);

}  // namespace vp
