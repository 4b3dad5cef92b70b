// What the first part of a file says about it being a mailbox.
#include "mailbox/mailbox_look.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vp {
namespace {

// One input for the table-driven test: a label printed on failure, the raw file contents, and
// whether LookAtMailbox should accept them.
struct LookCase {
    const char* name;
    QByteArray bytes;
    bool looksLikeMailbox;
};

// Builds binary contents from a hex table and appends the text "From here on", so the word "From"
// appears in the file while the case still expects a refusal.
QByteArray Png() {
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001") + "From here on";
}

TEST(MailboxLookTest, TellsMailboxesFromOtherFiles) {
    const QByteArray message = "Subject: hi\n\nbody\n";
    // An empty file counts as a mailbox. A lone header block without a separator line does not,
    // and neither does a "From " that does not open a line.
    const LookCase cases[] = {
        {"mbox", "From a@b Mon Jan  1 00:00:00 2001\n" + message, true},
        {"mbox after blank lines", "\r\n\nFrom a@b Mon Jan  1 00:00:00 2001\n" + message, true},
        {"imm container", "Received: x\r\nMIME-Version: 1.0\r\n" + message, true},
        {"empty file", QByteArray(), true},
        {"a single message without separator", "To: a@b\n" + message, false},
        {"a password file", "root:x:0:0:root:/root:/bin/bash\n", false},
        {"\"From \" inside a line only", "say From here\n", false},
        {"a picture", Png(), false},
        {"NUL after a separator", "From a@b\n" + QByteArray(10, '\0'), false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const LookCase& c : cases) {
        // Every case rewrites the same path with Truncate, so no bytes from a longer earlier case
        // remain at its end.
        const QString path = dir.filePath(QStringLiteral("file"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const MailboxLook look = LookAtMailbox(path);
        EXPECT_EQ(look.looksLikeMailbox, c.looksLikeMailbox) << c.name;
        // Ties the reason to the verdict: an accepted file carries an empty reason and each
        // refusal carries a non-empty one.
        EXPECT_EQ(look.reason.isEmpty(), c.looksLikeMailbox) << c.name;
    }
}

// A NUL byte after the first kilobytes (an attachment stored raw) does not count, and a
// separator is found anywhere in the first megabyte.
TEST(MailboxLookTest, LooksOnlyAtTheBeginning) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.mbox"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The kNulWindow filler plus a line end pushes the NUL bytes of the next write past that
    // window, so they must not change the verdict.
    file.write(QByteArray(kNulWindow, 'x') + "\n");
    file.write("From a@b Mon Jan  1 00:00:00 2001\n\nbody " + QByteArray(3, '\0') + "\n");
    file.close();
    EXPECT_TRUE(LookAtMailbox(path).looksLikeMailbox);

    const QString late = dir.filePath(QStringLiteral("too-late.mbox"));
    QFile lateFile(late);
    ASSERT_TRUE(lateFile.open(QIODevice::WriteOnly));
    // The kLineWindow filler puts the separator beyond the window in which a beginning line is
    // looked for, so the file is refused with the reason checked below.
    lateFile.write(QByteArray(kLineWindow, 'x') + "\nFrom a@b\n");
    lateFile.close();
    const MailboxLook look = LookAtMailbox(late);
    EXPECT_FALSE(look.looksLikeMailbox);
    EXPECT_EQ(look.reason, QStringLiteral("no line in its first megabyte begins a message"));
}

}  // namespace
}  // namespace vp
