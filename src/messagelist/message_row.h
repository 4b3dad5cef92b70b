#pragma once

#include <QString>
#include <cstdint>

namespace vp {

// One row of the message list: its seven cell texts and its row data.
struct MessageRow {
    QString serialNumber;  // "S.No.": filled in by MessageListModel::AddRow
    QString itemType;      // "Item Type": "Email"
    QString attachment;    // "Attachment": "Yes" or empty
    QString to;
    QString from;
    QString subject;
    QString dateText;           // "Date/Time"
    std::uint32_t rowData = 0;  // the message's index in the boundary table of its mailbox
    int rowNumber = -1;         // rows the list held before this one; set by AddRow

    // The text of column 0..6, as the list shows it.
    QString Cell(int column) const;
};

// The text of the "Item Type" cell and of the "Attachment" cell of a message with attachments.
inline QString EmailItemTypeText() {
    return QStringLiteral("Email");
}
inline QString AttachmentYesText() {
    return QStringLiteral("Yes");
}

}  // namespace vp
