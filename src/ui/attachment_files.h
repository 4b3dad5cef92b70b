#pragma once

#include <QString>
#include <cstdint>

namespace vp {
class CMailboxFile;
}

namespace vp::ui {

// One attachment of a message, as the preview lists it: the message is cut out of its source
// again and its listIndex-th listed attachment (0-based, in the list's order) is written to
// target. For an .imm source the attachment is the file its reference names in the source's
// "Attachments" folder. scratchFolder holds the message while it is read (a private folder).
struct AttachmentSource {
    CMailboxFile* scanner = nullptr;
    bool isImm = false;
    std::uint32_t rowData = 0;  // the message's index in the boundary table
};

// Writes the attachment; an empty string on success, otherwise why not, in plain words.
// Runs on the user-interface thread while no job runs (it borrows the scanner).
QString WriteListedAttachment(const AttachmentSource& source, int listIndex,
                              const QString& scratchFolder, const QString& target);

}  // namespace vp::ui
