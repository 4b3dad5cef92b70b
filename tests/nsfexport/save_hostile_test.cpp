// Hostile messages on their way into the store: each row is one message of a mailbox that is
// saved whole. Every message must become its document with its text and every part, under
// names that are safe to create as files (the stored name keeps what the mail said, the name
// an extraction writes is a plain final component without controls). A message that cannot be
// read safely is named in the log with the reason instead, and the others are still saved.
#include "nsfexport/message_source.h"
#include "platform/files/attachment_name.h"
#include "platform/mime/header_extent.h"
#include "platform/mime/hostile_messages.h"  // tests/platform/mime
#include "save_test_support.h"

namespace vp::test {
namespace {

QByteArray Base64Word(const char* charset, const QByteArray& bytes) {
    return "=?" + QByteArray(charset) + "?B?" + bytes.toBase64() + "?=";
}

// A message with a text body and one attachment per (name parameter, content) pair.
QByteArray WithAttachments(const QByteArray& subject,
                           const QList<std::pair<QByteArray, QByteArray>>& parts) {
    QByteArray message = "From: a@example.org\nSubject: " + subject +
                         "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n"
                         "--b\nContent-Type: text/plain\n\nThe body.\n";
    for (const auto& [parameter, content] : parts) {
        message += "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; " +
                   parameter + "\nContent-Transfer-Encoding: base64\n\n" + content.toBase64() +
                   "\n";
    }
    return message + "--b--\n";
}

// What follows the message's own header block.
QByteArray AfterHeaders(const QByteArray& message) {
    return message.mid(message.indexOf("\r\n\r\n") + 4);
}

bool IsBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// A name a folder can take as it is: one final component, no controls of any kind.
void ExpectSafeFileName(const QString& name) {
    SCOPED_TRACE(name.left(80).toStdString());
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(name.isValidUtf16());
    EXPECT_NE(name, QStringLiteral("."));
    EXPECT_NE(name, QStringLiteral(".."));
    EXPECT_LE(name.toUtf8().size(), 255);
    for (const QChar c : name) {
        EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\' ||
                     IsBidiControl(c))
            << "U+" << QString::number(c.unicode(), 16).toStdString();
    }
}

struct Attachment {
    QString storedName;
    QString extractedName;
    QByteArray content;
};

struct Row {
    const char* what;
    QByteArray message;
    QString subject;  // the Subject item contains this
    QStringList body;  // the Body item contains each of these
    // Each attachment in order; an empty name is not compared (the content always is).
    std::vector<Attachment> attachments;
    // The reason the log gives for a message that is not saved (%2: its number); empty: it is
    // saved.
    QString notSavedReason = QString();
};

const QByteArray kContent = "attached content\n";
const QString kLongName = QString(10000, u'n') + QStringLiteral(".txt");
const QString kRtlName = QStringLiteral("invoice\u202Efdp.exe");

TEST_F(SaveJobTest, HostileMessagesAreSavedWholeUnderSafeNames) {
    const std::vector<Row> rows = {
        // A NUL byte is shown as U+FFFD; what follows it stays.
        {"NUL bytes in a header and a name",
         WithAttachments(QByteArray("nul \0 subject", 13),
                         {{QByteArray("filename=\"nul\0name.txt\"", 23), kContent}}),
         QStringLiteral("nul \uFFFD subject"),
         {QStringLiteral("The body.")},
         {{QStringLiteral("nul\uFFFDname.txt"), QStringLiteral("nul\uFFFDname.txt"), kContent}}},
        {"invalid UTF-8 in encoded words",
         WithAttachments(Base64Word("utf-8", "bad \xff\xfe\xc3 end"),
                         {{"filename*=utf-8''bad%FF%C3name.txt", kContent}}),
         QStringLiteral("bad \uFFFD\uFFFD\uFFFD end"),
         {QStringLiteral("The body.")},
         {{QStringLiteral("bad\uFFFD\uFFFDname.txt"), QStringLiteral("bad\uFFFD\uFFFDname.txt"),
           kContent}}},
        {"UTF-16 with lone surrogates in encoded words",
         WithAttachments(
             Base64Word("utf-16be", QByteArray("\xd8\x00\x00\x41\xdc\x00\x00\x42", 8)) + " after",
             {{"filename=\"" + Base64Word("utf-16be", QByteArray("\xdc\x01\x00x", 4)) + ".txt\"",
               kContent}}),
         QStringLiteral("\uFFFDA\uFFFDB after"),
         {QStringLiteral("The body.")},
         {{QStringLiteral("\uFFFDx.txt"), QStringLiteral("\uFFFDx.txt"), kContent}}},
        {"a file name of 10,000 characters",
         WithAttachments("long name", {{"filename=\"" + kLongName.toLatin1() + "\"", kContent}}),
         QStringLiteral("long name"),
         {QStringLiteral("The body.")},
         {{kLongName, QString(196, u'n') + QStringLiteral(".txt"), kContent}}},
        {"names that climb out of the folder or name a drive",
         WithAttachments("paths", {{"filename=\"../../etc/passwd\"", "a"},
                                   {"filename=\"C:\\\\Windows\\\\evil.dll\"", "b"},
                                   {"filename=C:evil.dll", "c"}}),
         QStringLiteral("paths"),
         {QStringLiteral("The body.")},
         {{QStringLiteral("passwd"), QStringLiteral("passwd"), "a"},
          {QStringLiteral("evil.dll"), QStringLiteral("evil.dll"), "b"},
          {QStringLiteral("C:evil.dll"), QStringLiteral("C_evil.dll"), "c"}}},
        {"right-to-left override in a name",
         WithAttachments("rtl", {{"filename*=utf-8''invoice%E2%80%AEfdp.exe", kContent}}),
         QStringLiteral("rtl"),
         {QStringLiteral("The body.")},
         {{kRtlName, QStringLiteral("invoice_fdp.exe"), kContent}}},
        // Below GMime's nesting limit the parts stay text of the deepest part it reads: the
        // body then holds them, the innermost text and the named part included.
        {"parts nested 10,000 deep", DeeplyNestedMessage(10000), QStringLiteral("deep"),
         {QStringLiteral("innermost"), QStringLiteral("name=\"deep.txt\"")},
         {}},
        // An attached message is kept whole, however deep the messages inside it go.
        {"attached messages nested 10,000 deep", DeeplyNestedAttachedMessages(10000),
         QStringLiteral("deep"), {},
         {{QString(), QString(), AfterHeaders(DeeplyNestedAttachedMessages(10000))}}},
        // A header block longer than the parser is given is never read whole: the message is
        // logged as not saved with the reason, and the messages after it are saved.
        {"a header line beyond the limit",
         "From: a@example.org\nSubject: " + QByteArray(qsizetype(mime::kLongestHeaderBlock), 'x') +
             "\n\nbody\n",
         QString(), {}, {},
         QStringLiteral("the header of message %2 is longer than %1 bytes")
             .arg(mime::kLongestHeaderBlock)},
        {"the message after it", WithAttachments("after", {}), QStringLiteral("after"),
         {QStringLiteral("The body.")}, {}},
    };

    QList<QByteArray> messages;
    for (const Row& row : rows) {
        messages.append("From a@example.org Mon Jan  5 10:00:00 2009\n" + row.message);
    }
    WriteBytes(Path(QStringLiteral("hostile.mbox")), Mbox(messages));
    AddSource(Path(QStringLiteral("hostile.mbox")));
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    std::vector<const Row*> saved;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].notSavedReason.isEmpty()) {
            saved.push_back(&rows[i]);
            continue;
        }
        const QString line = QStringLiteral("Message not saved: hostile.mbox\\[%1/%2]: ")
                                 .arg(i + 1)
                                 .arg(rows.size()) +
                             rows[i].notSavedReason.arg(i + 1);
        EXPECT_TRUE(host.logLines.contains(line)) << line.toStdString();
    }
    EXPECT_EQ(job->NotSavedCount(), rows.size() - saved.size())
        << host.logLines.join(u'\n').toStdString();

    const NsfContents contents = Read(target.DatabasePath());
    const auto documents = FolderDocuments(contents, QStringLiteral("hostile.mbox"));
    ASSERT_EQ(documents.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const Row& row = *saved[i];
        const NsfNoteRecord& document = *documents[i];
        SCOPED_TRACE(row.what);
        const QString subject = ItemText(document, QStringLiteral("Subject"));
        EXPECT_TRUE(subject.isValidUtf16());
        EXPECT_TRUE(subject.contains(row.subject)) << subject.toStdString();
        const QString body = ItemText(document, QStringLiteral("Body"));
        for (const QString& text : row.body) {
            EXPECT_TRUE(body.contains(text)) << text.toStdString();
        }
        ASSERT_EQ(document.attachments.size(), row.attachments.size());
        for (std::size_t a = 0; a < row.attachments.size(); ++a) {
            const NsfAttachmentRecord& stored = document.attachments[a];
            const Attachment& expected = row.attachments[a];
            EXPECT_TRUE(stored.name.isValidUtf16());
            if (!expected.storedName.isEmpty()) {
                EXPECT_EQ(stored.name, expected.storedName);
            }
            const QString extracted = SafeAttachmentFileName(stored.name);
            ExpectSafeFileName(extracted);
            if (!expected.extractedName.isEmpty()) {
                EXPECT_EQ(extracted, expected.extractedName);
            }
            EXPECT_EQ(stored.sha256, QString::fromLatin1(Sha256Hex(expected.content)));
        }
    }
}

}  // namespace
}  // namespace vp::test
