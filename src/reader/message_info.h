#pragma once

#include <QString>

namespace vp {

// The summary of one message as the message list shows it. A string is empty when the
// message gave nothing for it.
struct MessageInfo {
    QString to;
    QString from;
    QString subject;
    QString dateText;  // the message date as "%m/%d/%Y %H:%M:%S"; empty when there is none
    // MBOX source: the message has at least one attachment part. .imm source: the scanner
    // collected at least one attachment name from the block.
    bool hasAttachments = false;
};

}  // namespace vp
