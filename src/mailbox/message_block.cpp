/*
 * Drops a block's leading line end: one byte for a line feed, up to two for a carriage return.
 */
#include "mailbox/message_block.h"

#include <algorithm>

namespace vp {

QByteArray MessageOfBlock(QByteArray block) {
    if (block.startsWith('\n')) {
        block.remove(0, 1);
    } else if (block.startsWith('\r')) {
        block.remove(0, std::min<qsizetype>(2, block.size()));
    }
    return block;
}

}  // namespace vp
