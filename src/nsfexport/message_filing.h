#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "mailbox/message_marks.h"

namespace vp {

// The folder that holds the documents of deleted messages, and the folders Gmail's system
// labels file into.
inline QString TrashFolderName() {
    return QStringLiteral("($Trash)");
}
inline QString InboxFolderName() {
    return QStringLiteral("($Inbox)");
}
inline QString JunkMailFolderName() {
    return QStringLiteral("($JunkMail)");
}

// Where the document of one message goes, besides the one document it always is.
struct MessageFiling {
    bool unread = false;
    // Into TrashFolderName() instead of its mailbox's folder, and into no label folder: a
    // message its mail program deleted does not come back to life anywhere else.
    bool deleted = false;
    // The folders of its Gmail labels, each once, in label order (empty without
    // fileGmailLabels). Names as the labels give them; the store decides whether each can be
    // a folder.
    struct LabelFolder {
        QString label;  // as the header has it, decoded
        QString folder;
    };
    std::vector<LabelFolder> labelFolders;
};

// The filing of a message with marks; fileGmailLabels: the user asked for its Gmail labels
// ("Unread" then also makes it unread).
//
// Labels: "Inbox" files into "($Inbox)", "Spam" into "($JunkMail)", "Trash" into "($Trash)";
// "Unread" makes the document unread; "Opened" and "Archived" make no folder; any other label
// is a folder of its own name, "/" nesting as "\" does in Notes ("Work/Clients" ->
// "Work\Clients"). Repeated labels make one folder.
MessageFiling FilingOf(const MessageMarks& marks, bool fileGmailLabels);

}  // namespace vp
