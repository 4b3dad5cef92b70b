/*
 * Works out where a message's document is filed from its marks. The unread and deleted flags are
 * copied; with Gmail labels asked for, each label sets unread, is skipped, or maps to a system
 * folder or a folder of its own name, one entry per folder.
 */
#include "nsfexport/message_filing.h"

#include <algorithm>

namespace vp {

namespace {

// Case is ignored, so "INBOX" and "inbox" both file into "($Inbox)".
bool Is(const QString& label, QStringView systemLabel) {
    return label.compare(systemLabel, Qt::CaseInsensitive) == 0;
}

}  // namespace

MessageFiling FilingOf(const MessageMarks& marks, bool fileGmailLabels) {
    MessageFiling filing;
    filing.unread = marks.unread;
    filing.deleted = marks.deleted;
    if (!fileGmailLabels) {
        return filing;
    }
    for (const QString& label : marks.gmailLabels) {
        QString folder;
        if (Is(label, u"Unread")) {
            filing.unread = true;
            continue;
        }
        if (Is(label, u"Opened") || Is(label, u"Archived")) {
            continue;
        }
        if (Is(label, u"Inbox")) {
            folder = InboxFolderName();
        } else if (Is(label, u"Spam")) {
            folder = JunkMailFolderName();
        } else if (Is(label, u"Trash")) {
            folder = TrashFolderName();
        } else {
            folder = QString(label).replace(u'/', u'\\');
        }
        // Repeats are found by folder, not label: "Work/A" and "Work\A" give one entry, the first
        // label kept.
        const bool known = std::any_of(
            filing.labelFolders.begin(), filing.labelFolders.end(),
            [&folder](const MessageFiling::LabelFolder& given) { return given.folder == folder; });
        if (!known) {
            filing.labelFolders.push_back({label, folder});
        }
    }
    // A deleted message loses every label folder here, after the loop, but an "Unread" label has
    // already made it unread.
    if (filing.deleted) {
        filing.labelFolders.clear();
    }
    return filing;
}

}  // namespace vp
