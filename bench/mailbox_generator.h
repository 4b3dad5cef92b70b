#pragma once

#include <QByteArray>
#include <vector>

namespace vp::bench {

// A large mailbox of varied messages, already cut into blocks the way the scanner cuts them:
// each block after the first begins with the line feed before its "From " separator line.
// Mixed on purpose: plain ASCII, encoded-word headers, multipart/alternative with
// quoted-printable and base64 bodies, and messages with a 16 KiB attachment.
std::vector<QByteArray> GenerateMailboxBlocks(int messageCount);

// bytes in base64, in lines of 76 characters as mail carries it.
QByteArray Base64Lines(const QByteArray& bytes);

// Where the headers of a block begin (after the leading line end and the separator line).
qsizetype HeaderStartOfBlock(const QByteArray& block);

}  // namespace vp::bench
