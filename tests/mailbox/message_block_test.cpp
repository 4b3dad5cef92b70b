#include "mailbox/message_block.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(MessageBlockTest, TheMessageBeginsAfterTheBlocksLeadingLineEnd) {
    const struct {
        QByteArray block;
        QByteArray message;
    } cases[] = {
        {"\nFrom x\n", "From x\n"},                      // MBOX block after the first
        {"\r\nMIME-Version: 1.0", "MIME-Version: 1.0"},  // .imm block at a CR LF line end
        {"\rX", ""},  // a carriage return goes with the byte after it
        {"\r", ""},
        {"\n", ""},
        {"\n\nFrom x", "\nFrom x"},  // only one line end
        {"From x\n", "From x\n"},    // the first block stays whole
        {"To: a\r\n", "To: a\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOfBlock(c.block), c.message) << c.block.toStdString();
    }
}

}  // namespace
}  // namespace vp
