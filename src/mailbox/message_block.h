#pragma once

#include <QByteArray>

namespace vp {

// Where the message of a block begins. A block after the first starts with the line end that
// ends the line before its separator or marker (an MBOX block with its line feed, an .imm block
// possibly with a carriage return and line feed); the message starts after it. A leading line
// feed is dropped (one byte), a leading carriage return with the byte after it (two bytes);
// any other first byte stays. The preview and the save job read messages this way; the list
// hands the block on unchanged.
QByteArray MessageOfBlock(QByteArray block);

}  // namespace vp
