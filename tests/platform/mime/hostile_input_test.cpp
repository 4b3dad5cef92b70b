// Hostile messages: each must be read to the end without a crash or a hang. How fast they
// are read is measured by the component's benchmark.
#include <gtest/gtest.h>

#include "platform/mime/header_extent.h"
#include "platform/mime/hostile_messages.h"  // tests/platform/mime
#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

// The message has only an HTML body, so TextBody is produced from the markup once
// SetAutoGenerateTextBody(true) is set; each of the 20000 never-closed divs adds "level i", so the
// first and last levels bracket the whole text.
TEST(HostileInput, TwentyThousandUnclosedElements) {
    const auto message = Message::OpenBytes(test::UnclosedElementsMessage(20000));
    message->SetAutoGenerateTextBody(true);
    const QString text = message->TextBody();
    EXPECT_TRUE(text.startsWith(QStringLiteral("level 0"))) << text.left(40).toStdString();
    // Text deeper than libxml2's default depth limit of 256 is kept.
    EXPECT_TRUE(text.contains(QStringLiteral("level 19999"))) << text.right(40).toStdString();
}

// Elements alternate div and span for 20000 levels and close in reverse order, leaving "deepest"
// at the bottom of the tree; only its survival into the generated text is checked.
TEST(HostileInput, TwentyThousandNestedElements) {
    const auto message = Message::OpenBytes(test::NestedElementsMessage(20000));
    message->SetAutoGenerateTextBody(true);
    EXPECT_TRUE(message->TextBody().contains(QStringLiteral("deepest")));
}

// The Subject is 1 << 20 = 1048576 'x' characters and must come back whole; the To list folds each
// address onto a continuation line, and the first comes back with its display name quoted and
// joined to the next by ", ".
TEST(HostileInput, OneMegabyteHeaders) {
    const auto message = Message::OpenBytes(test::HugeHeadersMessage(1 << 20));
    EXPECT_EQ(message->Subject().size(), 1 << 20);
    EXPECT_TRUE(message->To().startsWith(QStringLiteral("\"Name 0\" <user0@example.org>, ")));
    EXPECT_EQ(message->TextBody(), QStringLiteral("Body.\n"));
}

// Each of the 1000 multipart/mixed levels has its own boundary b<i>; the innermost text part
// becomes the body and the named deep.txt part is the only attachment, so nesting alone adds no
// attachments.
TEST(HostileInput, PartNestedOneThousandLevels) {
    const auto message = Message::OpenBytes(test::DeeplyNestedMessage(1000));
    EXPECT_EQ(message->TextBody(), QStringLiteral("innermost"));
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_EQ(message->Attachments().Item(1)->FileName(), QStringLiteral("deep.txt"));
}

// The outermost attached message is the single attachment; a size above 1000 bytes shows it
// carries the levels nested under it, since each level adds more than one byte of headers.
TEST(HostileInput, MessageNestedOneThousandLevels) {
    const auto message = Message::OpenBytes(test::DeeplyNestedAttachedMessages(1000));
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_GT(message->Attachments().Item(1)->Size(), 1000);
}

// Part i-1 of the generator is attachment i here: for i = 5000 the name is p4999.bin and the size
// is the four digits plus a line feed, 5 bytes; the checked indices cover the first, second, a
// middle and the last part.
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
    // Both the innermost text and the deep.txt part's own header line must appear, showing that
    // the bottom levels are kept as text rather than read as parts.
    const QString text = message->TextBody();
    EXPECT_TRUE(text.contains(QStringLiteral("innermost"))) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("name=\"deep.txt\"")));
}

// A literal with the NUL bytes inside it.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 bytes are taken; building from the pointer
    // alone would stop at the first embedded NUL.
    return QByteArray(text, N - 1);
}

// Builds an RFC 2047 encoded word in B encoding: charset "utf-8" and bytes "ab" give
// "=?utf-8?B?YWI=?=".
QByteArray Base64Word(const char* charset, const QByteArray& bytes) {
    return "=?" + QByteArray(charset) + "?B?" + bytes.toBase64() + "?=";
}

// Header bytes a parser keeps as C strings or converts all or nothing: only the bad unit
// becomes U+FFFD, and the text around it stays.
TEST(HostileInput, BadBytesInHeadersCostOnlyThemselves) {
    // An empty to or fileName means the row does not concern that field; subject is always
    // compared, and is empty where the row has no Subject.
    struct Row {
        const char* what;
        QByteArray headers;
        QString subject;
        QString to;
        QString fileName;
    };
    // Two lone surrogates, each followed by a plain letter: the expected text keeps the letters
    // and puts U+FFFD for each surrogate.
    const QByteArray utf16 =
        Base64Word("utf-16be", QByteArray("\xd8\x00\x00\x41\xdc\x00\x00\x42", 8));
    const std::vector<Row> rows = {
        {"NUL bytes in a subject, an address and a file name",
         Bytes("Subject: nul \0 subject\nTo: Ann\0Smith <ann@example.org>\n"
               "Content-Disposition: attachment; filename=\"nul\0name.txt\"\n"),
         QStringLiteral("nul \uFFFD subject"),
         QStringLiteral("\"Ann\uFFFDSmith\" <ann@example.org>"),
         QStringLiteral("nul\uFFFDname.txt")},
        {"lone UTF-16 surrogates between plain words",
         "Subject: pre " + utf16 + " post\nTo: " + utf16 + " <b@example.org>\n",
         QStringLiteral("pre \uFFFDA\uFFFDB post"),
         QStringLiteral("\"\uFFFDA\uFFFDB\" <b@example.org>"), QString()},
        {"a surrogate pair split over two words, then a lone one",
         "Subject: " + Base64Word("utf-16be", QByteArray("\xd8\x3d", 2)) + " " +
             Base64Word("utf-16be", QByteArray("\xde\x00\xd8\x3d\x00!", 6)) + "\n",
         QStringLiteral("\U0001F600\uFFFD!"), QString(), QString()},
        {"invalid UTF-8 in words of B and Q encoding",
         "Subject: " + Base64Word("utf-8", "bad \xff\xfe\xc3 end") + " =?utf-8?q?caf=E9_ok?=\n",
         QStringLiteral("bad \uFFFD\uFFFD\uFFFD endcaf\uFFFD ok"), QString(), QString()},
        {"an RFC 2231 %00 in a name",
         "Content-Type: application/octet-stream; name*=utf-8''type%00name%C3%A9.txt\n", QString(), QString(),
         QStringLiteral("type\uFFFDname\u00E9.txt")},
        {"RFC 2231 %00s in numbered pieces of a file name",
         "Content-Disposition: attachment; filename*0*=iso-8859-1''caf%E9%00;\n"
         " filename*1*=%00rest; filename*2=\".txt\"\n",
         QString(), QString(), QStringLiteral("caf\u00E9\uFFFD\uFFFDrest.txt")},
        {"a %00 outside an extended parameter is text",
         "Content-Disposition: attachment; filename=\"100%00.txt\"\n", QString(), QString(),
         QStringLiteral("100%00.txt")},
        {"words that decode cleanly are left to the parser",
         "Subject: =?iso-8859-1?q?caf=E9?= =?utf-8?b?w6k=?=\n", QStringLiteral("caf\u00E9\u00E9"),
         QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row's headers sit between a fixed From line and a one-line body; the blank line
        // before "body" ends the header block.
        const auto message = Message::OpenBytes("From: a@example.org\n" + row.headers + "\nbody\n");
        EXPECT_EQ(message->Subject(), row.subject);
        if (!row.to.isEmpty()) {
            EXPECT_EQ(message->To(), row.to);
        }
        if (!row.fileName.isEmpty()) {
            // A single-part message whose own headers give a file name is expected to count as one
            // attachment.
            ASSERT_EQ(message->Attachments().Count(), 1);
            EXPECT_EQ(message->Attachments().Item(1)->FileName(), row.fileName);
        }
    }
}

// A header block longer than the parser is given is refused with the reason, without reading
// it whole; a body of any length after a short header block is read.
TEST(HostileInput, HeaderBlockBeyondTheLimitIsRefused) {
    // The Subject alone holds limit bytes, so the From line and the field names push the block
    // past the limit.
    const qsizetype limit = static_cast<qsizetype>(kLongestHeaderBlock);
    try {
        Message::OpenBytes("From: a@example.org\nSubject: " + QByteArray(limit, 'x') +
                           "\n\nbody\n");
        // Reached only when OpenBytes returns, that is, when the oversized block was accepted.
        ADD_FAILURE() << "a header block beyond the limit was opened";
    } catch (const MimeError& error) {
        EXPECT_EQ(error.Reason(),
                  QStringLiteral("The message's header is longer than %1 bytes.").arg(limit));
    }
    // A body of limit + 10 bytes after a short header must be read in full: the limit applies to
    // the header block only.
    const auto message = Message::OpenBytes("Subject: long body\n\n" + QByteArray(limit + 10, 'b'));
    EXPECT_EQ(message->Subject(), QStringLiteral("long body"));
    EXPECT_EQ(message->TextBody().size(), limit + 10);
}

// The same limit holds for the header block of a part, and of an attached message, at any
// depth; a long body after short part headers (base64, or text with a line like a boundary)
// is read.
TEST(HostileInput, PartHeaderBlockBeyondTheLimitIsRefused) {
    // Exactly kLongestHeaderBlock bytes, so any header line holding it makes its block longer than
    // the limit.
    const QByteArray limit(qsizetype(kLongestHeaderBlock), 'x');
    // Opens an outer multipart/mixed with boundary "out" and a first text part, then starts a
    // second part whose headers each row supplies; every row closes with "--out--", and an
    // accepted message is expected to give Subject "parts" and one attachment.
    const QByteArray head = "From: a@example.org\nSubject: parts\nMIME-Version: 1.0\n"
                            "Content-Type: multipart/mixed; boundary=\"out\"\n\n--out\n"
                            "Content-Type: text/plain\n\nbody\n--out\n";
    // The second part can itself be a multipart/alternative whose unquoted boundary "in" sits on a
    // folded continuation line.
    const QByteArray inner = "Content-Type: multipart/alternative;\n boundary=in\n\n--in\n";
    struct Row {
        const char* what;
        QByteArray message;
        bool refused;
    };
    // Rows marked true must be refused; the last two put more than the limit into a body, once as
    // base64 and once as text after "--out-not", a line that begins like the outer boundary but is
    // not one.
    const std::vector<Row> rows = {
        {"a part's header", head + "Content-Type: text/plain\nX-Long: " + limit + "\n\nb\n--out--\n",
         true},
        {"a nested part's header, with CR LF",
         head + inner + "X-Long: " + limit + "\r\n\r\nb\n--in--\n--out--\n", true},
        {"an attached message's header",
         head + "Content-Type: message/rfc822\n\nSubject: inner\nX-Long: " + limit +
             "\n\nb\n--out--\n",
         true},
        {"a long base64 body", head + "Content-Type: application/octet-stream\n"
                                      "Content-Transfer-Encoding: base64\n\n" +
                                      QByteArray(qsizetype(kLongestHeaderBlock) + 1000, 'Q') +
                                      "\n--out--\n",
         false},
        {"a long text after a line like a boundary",
         head + inner + "Content-Type: text/plain\n\n--out-not\n" + limit + "\n--in--\n--out--\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A row either opens, and must then be one not meant to be refused, or throws MimeError,
        // whose reason must name the part-header limit.
        try {
            const auto message = Message::OpenBytes(row.message);
            EXPECT_FALSE(row.refused);
            EXPECT_EQ(message->Subject(), QStringLiteral("parts"));
            EXPECT_EQ(message->Attachments().Count(), 1);
        } catch (const MimeError& error) {
            EXPECT_TRUE(row.refused) << error.Reason().toStdString();
            EXPECT_EQ(error.Reason(),
                      QStringLiteral("The header of a part of the message is longer than %1 "
                                     "bytes.")
                          .arg(kLongestHeaderBlock));
        }
    }
}

}  // namespace
}  // namespace vp::mime
