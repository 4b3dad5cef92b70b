// Hostile messages: each must be read to the end without a crash or a hang. How fast they
// are read is measured by the component's benchmark.
#include <gtest/gtest.h>

#include "platform/mime/hostile_messages.h"  // tests/platform/mime
#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

TEST(HostileInput, TwentyThousandUnclosedElements) {
    const auto message = Message::OpenBytes(test::UnclosedElementsMessage(20000));
    message->SetAutoGenerateTextBody(true);
    const QString text = message->TextBody();
    EXPECT_TRUE(text.startsWith(QStringLiteral("level 0"))) << text.left(40).toStdString();
    // Text deeper than libxml2's default depth limit of 256 is kept.
    EXPECT_TRUE(text.contains(QStringLiteral("level 19999"))) << text.right(40).toStdString();
}

TEST(HostileInput, TwentyThousandNestedElements) {
    const auto message = Message::OpenBytes(test::NestedElementsMessage(20000));
    message->SetAutoGenerateTextBody(true);
    EXPECT_TRUE(message->TextBody().contains(QStringLiteral("deepest")));
}

TEST(HostileInput, OneMegabyteHeaders) {
    const auto message = Message::OpenBytes(test::HugeHeadersMessage(1 << 20));
    EXPECT_EQ(message->Subject().size(), 1 << 20);
    EXPECT_TRUE(message->To().startsWith(QStringLiteral("\"Name 0\" <user0@example.org>, ")));
    EXPECT_EQ(message->TextBody(), QStringLiteral("Body.\n"));
}

TEST(HostileInput, PartNestedOneThousandLevels) {
    const auto message = Message::OpenBytes(test::DeeplyNestedMessage(1000));
    EXPECT_EQ(message->TextBody(), QStringLiteral("innermost"));
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_EQ(message->Attachments().Item(1)->FileName(), QStringLiteral("deep.txt"));
}

TEST(HostileInput, MessageNestedOneThousandLevels) {
    const auto message = Message::OpenBytes(test::DeeplyNestedAttachedMessages(1000));
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_GT(message->Attachments().Item(1)->Size(), 1000);
}

TEST(HostileInput, OneHundredThousandParts) {
    constexpr long kParts = 100000;
    const auto message = Message::OpenBytes(test::ManyPartsMessage(kParts));
    EXPECT_EQ(message->TextBody(), QStringLiteral("The body."));
    const BodyParts& parts = message->Attachments();
    ASSERT_EQ(parts.Count(), kParts);
    for (const long i : {1L, 2L, 5000L, kParts}) {
        EXPECT_EQ(parts.Item(i)->FileName(), QStringLiteral("p%1.bin").arg(i - 1));
        EXPECT_EQ(parts.Item(i)->Size(), QByteArray::number(i - 1).size() + 1);
    }
}

TEST(HostileInput, PartNestedTenThousandLevels) {
    // Deeper than GMime descends: the levels below its limit stay text of the deepest part
    // it reads, so nothing of the message is lost.
    const auto message = Message::OpenBytes(test::DeeplyNestedMessage(10000));
    const QString text = message->TextBody();
    EXPECT_TRUE(text.contains(QStringLiteral("innermost"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("name=\"deep.txt\"")));
}

}  // namespace
}  // namespace vp::mime
