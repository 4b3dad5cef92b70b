/*
 * Checks which parts of a message become its text and HTML bodies and which become attachments,
 * how attachments are named, and that their content comes out decoded. Messages come from fixture
 * files or inline bytes. BodyParts is indexed from 1 to Count, and Item outside that range returns
 * nullptr. Attachment content is fetched three ways: SaveToFile into a temporary directory,
 * WriteToDescriptor, and the ContentReader from OpenContent, and the tests require the saved and
 * read bytes to be equal. Names a part lacks are made as "part-" plus its position plus an
 * extension chosen by type, or from a type-specific stem, and are kept unique within a message.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

std::unique_ptr<Message> OpenFixture(const char* name) {
    // OpenFile throws MimeError when a fixture cannot be read, which fails the calling test.
    return Message::OpenFile(test::FixturePath("mime", name));
}

QStringList AttachmentNames(const Message& message) {
    QStringList names;
    const BodyParts& parts = message.Attachments();
    // Indices start at 1 and include Count itself; Item(0) is nullptr, as SavesDecodedContent
    // checks.
    for (long i = 1; i <= parts.Count(); ++i) {
        names.append(parts.Item(i)->FileName());
    }
    return names;
}

QByteArray SavedContent(const BodyPart& part) {
    // The temporary directory and the saved file are deleted when this function returns, so the
    // content is read back before that.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved"));
    part.SaveToFile(path);
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; if the file cannot be opened, readAll gives an empty array and the caller's
    // comparison fails.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

struct BodyCase {
    const char* fixture;
    const char16_t* textBody;  // with AutoGenerateTextBody off
    const char16_t* htmlBody;
    const char16_t* attachments;  // file names joined with '|'
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.fixture;
}

class MessageBodiesTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MessageBodiesTest, ChoosesBodiesAndAttachments) {
    const BodyCase& c = GetParam();
    const auto message = OpenFixture(c.fixture);
    EXPECT_EQ(message->TextBody(), QString::fromUtf16(c.textBody));
    EXPECT_EQ(message->HTMLBody(), QString::fromUtf16(c.htmlBody));
    const QString expected = QString::fromUtf16(c.attachments);
    // An empty expected string maps to an empty list, because QString::split on an empty string
    // returns one empty element, which would not match a message with no attachments.
    EXPECT_EQ(AttachmentNames(*message), expected.isEmpty() ? QStringList() : expected.split(u'|'));
}

// Each case names a fixture and the exact text body, HTML body and attachment names it must
// produce, so any change to body choice, charset handling or naming shows up here.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MessageBodiesTest,
    ::testing::Values(
        // Plain body in quoted-printable UTF-8; HTML in base64 Latin-1 read as windows-1252.
        BodyCase{"alternative.eml", u"Gr\u00fc\u00dfe,\r\nthe plain body.",
                 u"<html><body><p>\u201cQuoted\u201d caf\u00e9</p></body></html>", u""},
        // The inline picture of an HTML mail is an attachment; its root is the body.
        BodyCase{"related_html.eml", u"",
                 u"<html><head><title>Hidden title</title><style>p {color: red}</style>\n"
                 u"<script>alert(\"no\")</script></head>\n"
                 u"<body><h1>Report</h1><p>First&nbsp;line &amp; more</p><div>Second "
                 u"<b>line</b></div>\n<img src=\"cid:logo@example.org\"><ul><li>one</li>"
                 u"<li>two</li></ul></body></html>",
                 u"logo.png"},
        // Alternative inside mixed, related inside alternative; RFC 2231 and encoded-word
        // names. Parts without a name get one from their place and type: the picture of the
        // related part and the CSV file.
        BodyCase{"mixed_nested.eml", u"Plain version.",
                 u"<p>HTML version <img src=\"cid:pic\"></p>",
                 u"part-1.2.2.gif|\u20ac rates 2024.pdf|Notizen.txt|part-4.csv"},
        BodyCase{"attached_message.eml", u"See the attached messages.", u"",
                 u"Minutes _ March.eml|forwarded.eml"},
        BodyCase{"wrong_charset.eml", u"Caf\u00e9 \u20ac 5\n", u"", u""},
        BodyCase{"unknown_charset.eml", u"Gr\u00fc\u00dfe\n", u"", u""},
        BodyCase{"koi8r.eml", u"\u041f\u0440\u0438\u0432\u0435\u0442\n", u"", u""},
        BodyCase{"missing_end_boundary.eml", u"The body survives.", u"", u"data.bin"},
        BodyCase{"boundary_never_matches.eml",
                 u"--other\nContent-Type: text/plain\n\nText that only sits in the prologue.\n"
                 u"--other--\n",
                 u"", u""},
        BodyCase{"truncated.eml", u"Body before the cut.", u"", u"photo.jpg"},
        BodyCase{"html_only.eml", u"",
                 u"<html><head><meta charset=\"iso-8859-1\"><title>T</title></head>\n"
                 u"<body><p>Caf\u00e9 &eacute;t\u00e9 &#8364;5</p><pre>keep   spacing\n"
                 u"  here</pre><table><tr><td>a</td><td>b</td></tr></table></body></html>\n",
                 u""},
        // Every part that is no body is an attachment, named as mail clients name it.
        BodyCase{"pgp_encrypted.eml", u"", u"", u"part-1.txt|encrypted.asc"},
        BodyCase{"pgp_signed.eml", u"Signed text.", u"", u"signature.asc"},
        BodyCase{"invitation.eml", u"Review on Tuesday.", u"<p>Review on Tuesday.</p>",
                 u"invite.ics"},
        BodyCase{"related_unnamed_picture.eml", u"",
                 u"<p>Look: <img src=\"cid:pic@example.org\"></p>", u"part-2.png"},
        BodyCase{"delivery_report.eml", u"Your message could not be delivered.", u"",
                 u"part-2.txt|part-3.txt"},
        // The digest's messages are kept whole; the footer beside the body is an attachment.
        BodyCase{"digest.eml", u"Today's topics: first, second.", u"",
                 u"First topic.eml|Second topic.eml|part-3.txt"},
        BodyCase{"partial.eml", u"", u"", u"part-1.eml"}),
    [](const ::testing::TestParamInfo<BodyCase>& param) {
        std::string name = param.param.fixture;
        // The test name is the fixture name up to its first dot, for example "mixed_nested.eml"
        // gives "mixed_nested"; fixture stems must therefore differ.
        return name.substr(0, name.find('.'));
    });

TEST(MessageBodies, GeneratesTextFromTheOnlyHtmlBodyWhenAsked) {
    const auto htmlOnly = OpenFixture("html_only.eml");
    // With AutoGenerateTextBody off, which is the default this line relies on, an HTML-only
    // message has no text body.
    EXPECT_TRUE(htmlOnly->TextBody().isEmpty());
    htmlOnly->SetAutoGenerateTextBody(true);
    EXPECT_TRUE(htmlOnly->AutoGenerateTextBody());
    // The <meta charset> does not re-decode the text: é stays é.
    EXPECT_EQ(htmlOnly->TextBody(),
              QStringLiteral("Caf\u00e9 \u00e9t\u00e9 \u20ac5\n\nkeep   spacing\n  here\n\na\tb"));

    // A message with a plain body keeps it.
    const auto alternative = OpenFixture("alternative.eml");
    // Turning generation on never replaces an existing plain body; the quoted-printable body comes
    // back unchanged, CRLF included.
    alternative->SetAutoGenerateTextBody(true);
    EXPECT_EQ(alternative->TextBody(), QStringLiteral("Gr\u00fc\u00dfe,\r\nthe plain body."));
}

TEST(MessageAttachments, SavesDecodedContent) {
    const auto message = OpenFixture("mixed_nested.eml");
    const BodyParts& parts = message->Attachments();
    // The four attachments here keep the order and names given in the BodyCase list for
    // mixed_nested.eml.
    ASSERT_EQ(parts.Count(), 4);
    EXPECT_EQ(parts.Item(0), nullptr);
    EXPECT_EQ(parts.Item(5), nullptr);
    EXPECT_EQ(SavedContent(*parts.Item(1)), QByteArray::fromBase64("R0lGODlhAQABAAAAACw="));
    EXPECT_EQ(SavedContent(*parts.Item(2)), QByteArray("%PDF-1.4\n"));
    // Size is the decoded length: "%PDF-1.4\n" is 9 bytes.
    EXPECT_EQ(parts.Item(2)->Size(), 9);
    EXPECT_EQ(SavedContent(*parts.Item(3)), QByteArray("Some notes."));
    EXPECT_EQ(SavedContent(*parts.Item(4)), QByteArray("a,b"));

    const auto related = OpenFixture("related_html.eml");
    QByteArray picture;
    // The fixture's picture decodes to the 64 bytes 0 to 63 in order, which catches dropped,
    // doubled or reordered bytes.
    for (int i = 0; i < 64; ++i) {
        picture.append(static_cast<char>(i));
    }
    EXPECT_EQ(SavedContent(*related->Attachments().Item(1)), picture);
}

TEST(MessageAttachments, SavesAnAttachedMessageWhole) {
    const auto message = OpenFixture("attached_message.eml");
    // A message/rfc822 attachment is saved as the message itself, header included, not as a
    // decoded body.
    const QByteArray saved = SavedContent(*message->Attachments().Item(1));
    EXPECT_TRUE(saved.startsWith("From: carl@example.com")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Inner body one.")) << saved.toStdString();
    // Saved as a file, it opens as a message again.
    const auto inner = Message::OpenBytes(saved);
    // The subject "Minutes / March" is the source of the name "Minutes _ March.eml" in the
    // BodyCase list: the slash becomes an underscore in the file name, while the saved header
    // keeps it.
    EXPECT_EQ(inner->Subject(), QStringLiteral("Minutes / March"));
}

// An attached message is stored as the bytes it is inside the outer message: its own line
// ends, the trailing blanks of its boundary lines, and no line end added.
TEST(MessageAttachments, SavesAnAttachedMessageByteForByte) {
    const QByteArray outer = test::ReadFixture("mime", "attached_message_crlf.eml");
    // The expected bytes run from the inner header's first line up to the CRLF that starts the
    // closing boundary line; that CRLF belongs to the boundary and is not part of the inner
    // message.
    const qsizetype start = outer.indexOf("From: carl@example.com");
    const qsizetype end = outer.indexOf("\r\n--out--");
    // A start above 0 shows the inner message was found and is not at the file's beginning, so the
    // slice is a real inner range.
    ASSERT_GT(start, 0);
    ASSERT_GT(end, start);
    const auto message = OpenFixture("attached_message_crlf.eml");
    ASSERT_EQ(message->Attachments().Count(), 1);
    EXPECT_EQ(message->Attachments().Item(1)->FileName(), QStringLiteral("Inner with parts.eml"));
    EXPECT_EQ(SavedContent(*message->Attachments().Item(1)), outer.sliced(start, end - start));
    // Size of an attached message equals the length of its stored slice, end minus start.
    EXPECT_EQ(message->Attachments().Item(1)->Size(), end - start);

    // The same from bytes in memory, and for a message of LF line ends.
    const auto fromBytes = Message::OpenBytes(outer);
    // Opening from memory must give the same slice as opening the file, so both paths must locate
    // part ranges the same way.
    EXPECT_EQ(SavedContent(*fromBytes->Attachments().Item(1)), outer.sliced(start, end - start));
    const QByteArray lf = test::ReadFixture("mime", "attached_message.eml");
    const qsizetype lfStart = lf.indexOf("From: carl@example.com");
    // The search starts at lfStart, so it finds the boundary after the inner message and not one
    // before it.
    const qsizetype lfEnd = lf.indexOf("\n--mix", lfStart);
    EXPECT_EQ(SavedContent(*OpenFixture("attached_message.eml")->Attachments().Item(1)),
              lf.sliced(lfStart, lfEnd - lfStart));
}

// Parts saved under a made name hold their decoded content, like any other attachment.
TEST(MessageAttachments, SavesPartsWithoutANameDecoded) {
    struct Case {
        const char* fixture;
        // The index is 1-based, as Item expects.
        long index;
        QByteArray content;
    };
    const Case cases[] = {
        {"pgp_encrypted.eml", 1, "Version: 1\n"},
        {"pgp_encrypted.eml", 2,
         "-----BEGIN PGP MESSAGE-----\n\nhQEMA8tS5z0bGTwqAQf/aGVsbG8gdGhlcmU=\n=abcd\n"
         "-----END PGP MESSAGE-----\n"},
        {"invitation.eml", 1, "BEGIN:VCALENDAR\nMETHOD:REQUEST\nEND:VCALENDAR"},
        {"related_unnamed_picture.eml", 1, QByteArray::fromBase64("iVBORw0KGgo=")},
        {"digest.eml", 2,
         "From: dora@example.com\nSubject: Second topic\nDate: Sun, 09 Jun 2024 11:00:00 +0000\n"
         "\nSecond message."},
        {"digest.eml", 3, "List footer: unsubscribe at example.org"},
    };
    // Each case reopens its fixture, so no case depends on state left by an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.index));
        const auto message = OpenFixture(c.fixture);
        const BodyPart* part = message->Attachments().Item(c.index);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(SavedContent(*part), c.content);
    }
}

// A part whose first line is not a header field has no header: all of its text is its body,
// kept whole, in every shape and with either line end. A part whose header starts well and
// holds a bad line later is read as before (the bad line is passed over).
TEST(MessageAttachments, PartsThatBeginWithTextKeepAllOfIt) {
    using namespace Qt::Literals::StringLiterals;
    struct Case {
        const char* what;
        QByteArray parts;     // after the message's header; boundary "B", part 1 "body"
        QString textBody;
        QStringList names;    // attachments, in order
        QList<QByteArray> contents;
    };
    // The first part is an ordinary text/plain part, so in most cases it is the text body and the
    // part under test becomes the second, named part-2.
    const QByteArray head = "--B\nContent-Type: text/plain\n\nbody\n";
    // Some expectations show edge rules: with no closing boundary the content keeps its trailing
    // line end, because no boundary line claims it; a part nested under boundary C is ended by the
    // outer boundary B and gets the two-level name part-2.1.txt; a part that starts with its empty
    // line has an empty header.
    const Case cases[] = {
        {"one line", head + "--B\nand\n--B--\n", u"body"_s, {u"part-2.txt"_s}, {"and"}},
        {"lines, an empty line, more lines",
         head + "--B\nno header here, just text\nsecond line\n\nthird line\n--B--\n", u"body"_s,
         {u"part-2.txt"_s},
         {"no header here, just text\nsecond line\n\nthird line"}},
        {"text, then a line like a header field",
         head + "--B\nfirst text\nContent-Type: image/png\n\nthird line\n--B--\n", u"body"_s,
         {u"part-2.txt"_s},
         {"first text\nContent-Type: image/png\n\nthird line"}},
        {"the first part, which is the body",
         "--B\nplain words\nmore\n\nend\n--B\nContent-Type: text/csv\n\na,b\n--B--\n",
         u"plain words\nmore\n\nend"_s, {u"part-2.csv"_s}, {"a,b"}},
        {"an indented first line", head + "--B\n  indented\n\nnext\n--B--\n", u"body"_s,
         {u"part-2.txt"_s}, {"  indented\n\nnext"}},
        {"inside a nested multipart, ended by the outer boundary",
         head + "--B\nContent-Type: multipart/mixed; boundary=C\n\n--C\ninner text\n--B\n"
                "tail text\n--B--\n",
         u"body"_s, {u"part-2.1.txt"_s, u"part-3.txt"_s}, {"inner text", "tail text"}},
        {"at the end, without a closing boundary", head + "--B\nlast words\n\nend\n", u"body"_s,
         {u"part-2.txt"_s}, {"last words\n\nend\n"}},
        {"a part that begins with its empty line", head + "--B\n\nno header\n--B--\n",
         u"body"_s, {u"part-2.txt"_s}, {"no header"}},
        {"a header that holds a bad line later",
         head + "--B\nContent-Type: text/csv\nbad line\n\na,b\n--B--\n", u"body"_s,
         {u"part-2.csv"_s}, {"a,b"}},
    };
    // Every case runs twice, first with LF and then with every LF turned into CRLF, so the rules
    // must not depend on the line end.
    for (const bool crlf : {false, true}) {
        const auto ends = [crlf](QByteArray bytes) {
            // bytes is taken by value, so replace changes only this copy and never the case data.
            return crlf ? bytes.replace("\n", "\r\n") : bytes;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (crlf ? ", CR LF" : ", LF"));
            const auto message = Message::OpenBytes(ends(
                "From: a@x.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n" +
                c.parts));
            // A copy is made because QString::replace changes its string in place and c is const.
            QString textBody = c.textBody;
            EXPECT_EQ(message->TextBody(), crlf ? textBody.replace(u"\n"_s, u"\r\n"_s) : textBody);
            // ASSERT stops the case here if the names differ, since the content loop below indexes
            // attachments by the expected count.
            ASSERT_EQ(AttachmentNames(*message), c.names);
            for (qsizetype i = 0; i < c.contents.size(); ++i) {
                EXPECT_EQ(SavedContent(*message->Attachments().Item(static_cast<long>(i + 1))),
                          ends(c.contents[i]));
            }
        }
    }
}

// A name is unique within its message, and never a path.
TEST(MessageAttachments, MadeNamesAreUniqueAndNamesAreFinalComponents) {
    // The parts test name making: the first text/calendar part gets "invite.ics", the second
    // "invite-2.ics"; part 4 brings its own "invite-3.ics", so the third calendar part skips to
    // "invite-4.ics". The backslash path keeps only its last component "x.pdf", and the name ".."
    // is refused, so part 7 of an unknown type gets "part-7.bin".
    const QByteArray bytes =
        "From: a@x.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nbody\n"
        "--b\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n"
        "--b\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n"
        "--b\nContent-Type: application/pdf; name=\"invite-3.ics\"\n\n%PDF\n"
        "--b\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n"
        "--b\nContent-Type: application/pdf\nContent-Disposition: attachment;"
        " filename=\"..\\\\..\\\\x.pdf\"\n\n%PDF\n"
        "--b\nContent-Type: application/x-unknown\nContent-Disposition: attachment;"
        " filename=\"..\"\n\ndata\n"
        "--b--\n";
    const auto message = Message::OpenBytes(bytes);
    // Part 1 has no name and is text/plain, so it is the text body and not an attachment.
    EXPECT_EQ(message->TextBody(), QStringLiteral("body"));
    EXPECT_EQ(AttachmentNames(*message),
              (QStringList{QStringLiteral("invite.ics"), QStringLiteral("invite-2.ics"),
                           QStringLiteral("invite-3.ics"), QStringLiteral("invite-4.ics"),
                           QStringLiteral("x.pdf"), QStringLiteral("part-7.bin")}));
}

TEST(MessageAttachments, ReportsAPathThatCannotBeWritten) {
    const auto message = OpenFixture("missing_end_boundary.eml");
    // A file that cannot be created must raise MimeError rather than fail silently.
    EXPECT_THROW(message->Attachments().Item(1)->SaveToFile(QStringLiteral("/nonexistent/x.bin")),
                 MimeError);
}

TEST(MessageAttachments, ReportsADeviceThatIsFullAndLeavesTheDescriptorOpen) {
    const auto message = OpenFixture("missing_end_boundary.eml");
    const BodyPart* part = message->Attachments().Item(1);
    ASSERT_NE(part, nullptr);
    // On Linux every write to /dev/full fails with ENOSPC, so saving there must throw even though
    // the open succeeds.
    EXPECT_THROW(part->SaveToFile(QStringLiteral("/dev/full")), MimeError);
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        // The path string is used only to label the error; the data goes to fd, and the Reason
        // must name that label.
        part->WriteToDescriptor(fd, QStringLiteral("/scratch/x.bin"));
        ADD_FAILURE() << "a write to a full device must throw";
    } catch (const MimeError& error) {
        EXPECT_TRUE(error.Reason().contains(QStringLiteral("/scratch/x.bin")))
            << qPrintable(error.Reason());
    }
    // F_GETFD still succeeding and returning FD_CLOEXEC shows the descriptor was neither closed
    // nor altered by the failed write.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);  // still the caller's to close
    // A close that returns 0 confirms the descriptor was still open and still belonged to this
    // test.
    EXPECT_EQ(::close(fd), 0);
}

// Reads up to piece bytes at a time until Read returns 0 at the end. A negative result fails the
// EXPECT and ends the loop, so an error cannot loop forever.
QByteArray ReadContent(const BodyPart& part, qint64 piece) {
    BodyPart::ContentReader reader = part.OpenContent();
    QByteArray content;
    // The buffer is left uninitialized because only the got bytes of each read are appended.
    QByteArray buffer(static_cast<qsizetype>(piece), Qt::Uninitialized);
    for (qint64 got; (got = reader.Read(buffer.data(), piece)) != 0;) {
        EXPECT_GT(got, 0);
        if (got < 0) {
            break;
        }
        content.append(buffer.constData(), static_cast<qsizetype>(got));
    }
    return content;
}

// Reading a part's content piece by piece gives the bytes saving it gives, for every kind of
// part (decoded, attached messages, text before the first boundary, nameless parts), and a
// part may be read again; the size as encoded is never below the decoded size.
TEST(MessageAttachments, ReadsTheContentSavingWouldWrite) {
    int parts = 0;
    const QDir fixtures(QStringLiteral(VP_FIXTURES_DIR "/mime"));
    // Every fixture in the directory is tried; files that do not open as messages are skipped
    // rather than failed.
    for (const QString& name : fixtures.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<Message> message;
        try {
            message = Message::OpenFile(fixtures.filePath(name));
        } catch (const MimeError&) {
            continue;
        }
        const BodyParts& attachments = message->Attachments();
        for (long i = 1; i <= attachments.Count(); ++i) {
            const BodyPart& part = *attachments.Item(i);
            const QByteArray saved = SavedContent(part);
            // Pieces of 5 bytes force many reads that split encoded groups and line ends; the 64
            // KiB pass reads most parts at once. Reading a part twice also shows that OpenContent
            // starts again from the beginning.
            EXPECT_EQ(ReadContent(part, 5), saved) << i;
            EXPECT_EQ(ReadContent(part, 64 * 1024), saved) << i;
            // EncodedSize measures the part as stored, which for base64 or quoted-printable is
            // larger and for attached messages equal.
            EXPECT_GE(part.EncodedSize(), saved.size()) << i;
            ++parts;
        }
    }
    // The count guards against the loop passing with nothing in it, for example when the fixture
    // directory is empty or unreadable.
    EXPECT_GT(parts, 15);
}

TEST(MessageAttachments, TruncatedBase64StillDecodesWhatIsThere) {
    const auto message = OpenFixture("truncated.eml");
    ASSERT_EQ(message->Attachments().Count(), 1);
    const QByteArray saved = SavedContent(*message->Attachments().Item(1));
    // Only the leading bytes are checked, because a cut base64 stream must still yield what
    // decodes before the cut; the hex dump shows what came out on failure.
    EXPECT_TRUE(saved.startsWith("\xff\xd8\xff\xe0")) << saved.toHex().toStdString();
}

}  // namespace
}  // namespace vp::mime

namespace vp::mime {
namespace {

// A message without a body of its own shows its first inline text part, named or not; an
// HTML body and a plain part that are no alternatives of each other are not both bodies.
TEST(MessageBodies, ChoosesABodyWhereNoneIsMarked) {
    // The image is not text, so it cannot be the body. The first text/plain part marked inline
    // becomes the body even though it has a name, while "more.txt" has no disposition and stays an
    // attachment.
    const QByteArray named =
        "From: a@x.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: image/png; name=\"a.png\"\n\nPNG\n"
        "--b\nContent-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: inline\n\n"
        "The notes.\n"
        "--b\nContent-Type: text/plain; name=\"more.txt\"\n\nMore.\n"
        "--b--\n";
    const auto message = Message::OpenBytes(named);
    EXPECT_EQ(message->TextBody(), QStringLiteral("The notes."));
    EXPECT_EQ(AttachmentNames(*message),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("more.txt")}));

    const QByteArray htmlThenFooter =
        "From: a@x.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/html\n\n<p>Main</p>\n"
        "--b\nContent-Type: text/plain\n\nFooter\n"
        "--b--\n";
    // The HTML part comes first and is the HTML body; the plain part after it is not its
    // alternative, so it becomes the attachment part-2.txt rather than the text body.
    const auto footer = Message::OpenBytes(htmlThenFooter);
    EXPECT_EQ(footer->HTMLBody(), QStringLiteral("<p>Main</p>"));
    EXPECT_EQ(footer->TextBody(), QString());
    EXPECT_EQ(AttachmentNames(*footer), QStringList{QStringLiteral("part-2.txt")});
}

TEST(MessageBodies, AByteOrderMarkBeforeTheHeaderIsPassedOver) {
    const auto message = OpenFixture("byte_order_mark.eml");
    EXPECT_EQ(message->From(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(message->Subject(), QStringLiteral("Saved by an editor"));
    EXPECT_EQ(message->TextBody(), QStringLiteral("Body after a byte-order mark.\n"));
    // Before the separator line of a mailbox block, and after it.
    const QByteArray mark = "\xEF\xBB\xBF";
    for (const QByteArray& bytes :
         {mark + "From a@x.org Mon Jan  1 00:00:00 2024\r\nFrom: ann@example.org\r\n\r\nx",
          "From a@x.org Mon Jan  1 00:00:00 2024\r\n" + mark + "From: ann@example.org\r\n\r\nx"}) {
        EXPECT_EQ(Message::OpenBytes(bytes)->From(), QStringLiteral("ann@example.org"));
        // The header must begin at the first "From: ": past a byte-order mark before the separator
        // line, and past one after it. The separator's "From " has no colon, so indexOf skips it.
        EXPECT_EQ(HeaderStartOf(bytes), bytes.indexOf("From: "));
    }
}

// Flowed text joined as mail clients show it; an HTML part without a charset read in the
// charset its own head names.
TEST(MessageBodies, ReadsBodiesAsMailClientsShowThem) {
    struct Case {
        const char* what;
        QByteArray contentType;
        QByteArray body;
        const char16_t* text;
        const char16_t* html;
    };
    // In the flowed case, a line ending in a space joins the next line, a leading stuffed space is
    // removed, quoted lines join only at the same quote depth, and "-- " is never joined. With
    // delsp=yes the trailing space is removed too, so "Wo \nrt." becomes "Wort." and ">> deep "
    // loses its space before a shallower line. Fixed text keeps "Not \n" untouched, and a charset
    // in Content-Type overrides one named inside the HTML, so "\xC3\xA9" is read as two
    // windows-1252 characters.
    const Case cases[] = {
        {"flowed", "text/plain; format=flowed",
         "A line that goes \r\non here.\r\n Stuffed line\r\n> quoted and \r\n> joined\r\n"
         "-- \r\nSignature\r\n",
         u"A line that goes on here.\r\nStuffed line\r\n> quoted and joined\r\n-- \r\n"
         u"Signature\r\n",
         u""},
        {"flowed with delsp", "text/plain; format=\"Flowed\"; delsp=yes",
         "Ein langes Wo \nrt.\n>> deep \n> shallow\n", u"Ein langes Wort.\n>> deep\n> shallow\n",
         u""},
        {"fixed", "text/plain", "Not \njoined.\n", u"Not \njoined.\n", u""},
        {"meta charset", "text/html",
         "<html><head><meta charset=\"koi8-r\"></head><body>\xF0\xD2\xC9\xD7\xC5\xD4</body></html>",
         u"",
         u"<html><head><meta charset=\"koi8-r\"></head><body>\u041f\u0440\u0438\u0432\u0435\u0442"
         u"</body></html>"},
        {"http-equiv", "text/html",
         "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         "charset=windows-1251\"></HEAD>\xCF\xF0\xE8\xE2\xE5\xF2</HTML>",
         u"",
         u"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         u"charset=windows-1251\"></HEAD>\u041f\u0440\u0438\u0432\u0435\u0442</HTML>"},
        {"declared charset wins", "text/html; charset=windows-1252",
         "<meta charset=\"utf-8\">\xC3\xA9", u"", u"<meta charset=\"utf-8\">\u00c3\u00a9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes =
            "From: a@x.org\nMIME-Version: 1.0\nContent-Type: " + c.contentType + "\n\n" + c.body;
        const auto message = Message::OpenBytes(bytes);
        EXPECT_EQ(message->TextBody(), QString::fromUtf16(c.text));
        EXPECT_EQ(message->HTMLBody(), QString::fromUtf16(c.html));
    }
}

TEST(MessageBodies, TextWithoutSubtypeIsThePlainBody) {
    const QByteArray bytes = "From: a@x.org\nContent-Type: text; charset=us-ascii\n\nHi there.\n";
    // A bare "text" type with no subtype is taken as the plain body.
    EXPECT_EQ(Message::OpenBytes(bytes)->TextBody(), QStringLiteral("Hi there.\n"));
    // A real application/octet-stream part stays no body.
    const QByteArray binary = "From: a@x.org\nContent-Type: application/octet-stream\n\nHi\n";
    // application/octet-stream is never a text body, even when its bytes are plain ASCII.
    EXPECT_EQ(Message::OpenBytes(binary)->TextBody(), QString());
}

}  // namespace
}  // namespace vp::mime
