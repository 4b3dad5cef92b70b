#pragma once

#include <QString>
#include <memory>

#include "mailbox/mailbox_file.h"

namespace vp {

// One opened source file, in the order of opening. Its 1-based position in the frame's list is
// the item data of both its tree items.
struct MailboxEntry {
    std::unique_ptr<CMailboxFile> scanner;  // the open file with its boundary table
    QString path;                           // full path as the user chose it
    bool isImm = false;                     // the path ends in ".imm" (case-sensitive)
    bool hasAttachmentsFolder = false;      // .imm only: "Attachments/" exists beside it
    // The Notes folder of a mailbox found in a folder ("Inbox\\Work"); empty for a file
    // opened on its own, whose folder is named by its tree label.
    QString folderName;
};

}  // namespace vp
