// Inputs the message fuzzer once stopped on, replayed through the ordinary build: each must
// be read through every property without a crash.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

TEST(FuzzRegressions, EveryKeptInputIsReadToTheEnd) {
    const QDir folder(QStringLiteral(VP_FUZZ_REGRESSIONS_DIR "/message_fuzzer"));
    const QStringList names = folder.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << "no regression inputs in " << folder.path().toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        try {
            const auto message = Message::OpenFile(folder.filePath(name));
            message->SetAutoGenerateTextBody(true);
            EXPECT_NO_THROW(message->To());
            EXPECT_NO_THROW(message->Subject());
            EXPECT_NO_THROW(message->HTMLBody());
            EXPECT_NO_THROW(message->TextBody());
            EXPECT_NO_THROW(message->ReceivedTime());
            const BodyParts& parts = message->Attachments();
            for (long i = 1; i <= parts.Count(); ++i) {
                EXPECT_GE(parts.Item(i)->Size(), 0);
            }
        } catch (const MimeError& error) {
            // Refusing the input with a reason is a valid outcome; crashing is not.
            EXPECT_FALSE(error.Reason().isEmpty());
        }
    }
}

}  // namespace
}  // namespace vp::mime
