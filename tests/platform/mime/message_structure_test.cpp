#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

std::unique_ptr<Message> OpenFixture(const char* name) {
    return Message::OpenFile(test::FixturePath("mime", name));
}

QStringList AttachmentNames(const Message& message) {
    QStringList names;
    const BodyParts& parts = message.Attachments();
    for (long i = 1; i <= parts.Count(); ++i) {
        names.append(parts.Item(i)->FileName());
    }
    return names;
}

QByteArray SavedContent(const BodyPart& part) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved"));
    part.SaveToFile(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

struct BodyCase {
    const char* fixture;
    const char16_t* textBody;  // with AutoGenerateTextBody off
    const char16_t* htmlBody;
    const char16_t* attachments;  // file names joined with '|'
};

class MessageBodiesTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MessageBodiesTest, ChoosesBodiesAndAttachments) {
    const BodyCase& c = GetParam();
    const auto message = OpenFixture(c.fixture);
    EXPECT_EQ(message->TextBody(), QString::fromUtf16(c.textBody));
    EXPECT_EQ(message->HTMLBody(), QString::fromUtf16(c.htmlBody));
    const QString expected = QString::fromUtf16(c.attachments);
    EXPECT_EQ(AttachmentNames(*message), expected.isEmpty() ? QStringList() : expected.split(u'|'));
}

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
        // names; an attachment without a name stays in the list with an empty name. The
        // unnamed picture of the related part is not an attachment.
        BodyCase{"mixed_nested.eml", u"Plain version.",
                 u"<p>HTML version <img src=\"cid:pic\"></p>",
                 u"\u20ac rates 2024.pdf|Notizen.txt|"},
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
                 u""}),
    [](const ::testing::TestParamInfo<BodyCase>& param) {
        std::string name = param.param.fixture;
        return name.substr(0, name.find('.'));
    });

TEST(MessageBodies, GeneratesTextFromTheOnlyHtmlBodyWhenAsked) {
    const auto htmlOnly = OpenFixture("html_only.eml");
    EXPECT_TRUE(htmlOnly->TextBody().isEmpty());
    htmlOnly->SetAutoGenerateTextBody(true);
    EXPECT_TRUE(htmlOnly->AutoGenerateTextBody());
    // The <meta charset> does not re-decode the text: é stays é.
    EXPECT_EQ(htmlOnly->TextBody(),
              QStringLiteral("Caf\u00e9 \u00e9t\u00e9 \u20ac5\n\nkeep   spacing\n  here\n\na\tb"));

    // A message with a plain body keeps it.
    const auto alternative = OpenFixture("alternative.eml");
    alternative->SetAutoGenerateTextBody(true);
    EXPECT_EQ(alternative->TextBody(), QStringLiteral("Gr\u00fc\u00dfe,\r\nthe plain body."));
}

TEST(MessageAttachments, SavesDecodedContent) {
    const auto message = OpenFixture("mixed_nested.eml");
    const BodyParts& parts = message->Attachments();
    ASSERT_EQ(parts.Count(), 3);
    EXPECT_EQ(parts.Item(0), nullptr);
    EXPECT_EQ(parts.Item(4), nullptr);
    EXPECT_EQ(SavedContent(*parts.Item(1)), QByteArray("%PDF-1.4\n"));
    EXPECT_EQ(parts.Item(1)->Size(), 9);
    EXPECT_EQ(SavedContent(*parts.Item(2)), QByteArray("Some notes."));
    EXPECT_EQ(SavedContent(*parts.Item(3)), QByteArray("a,b"));

    const auto related = OpenFixture("related_html.eml");
    QByteArray picture;
    for (int i = 0; i < 64; ++i) {
        picture.append(static_cast<char>(i));
    }
    EXPECT_EQ(SavedContent(*related->Attachments().Item(1)), picture);
}

TEST(MessageAttachments, SavesAnAttachedMessageWhole) {
    const auto message = OpenFixture("attached_message.eml");
    const QByteArray saved = SavedContent(*message->Attachments().Item(1));
    EXPECT_TRUE(saved.startsWith("From: carl@example.com")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Inner body one.")) << saved.toStdString();
    // Saved as a file, it opens as a message again.
    const auto inner = Message::OpenBytes(saved);
    EXPECT_EQ(inner->Subject(), QStringLiteral("Minutes / March"));
}

TEST(MessageAttachments, ReportsAPathThatCannotBeWritten) {
    const auto message = OpenFixture("missing_end_boundary.eml");
    EXPECT_THROW(message->Attachments().Item(1)->SaveToFile(QStringLiteral("/nonexistent/x.bin")),
                 MimeError);
}

TEST(MessageAttachments, TruncatedBase64StillDecodesWhatIsThere) {
    const auto message = OpenFixture("truncated.eml");
    ASSERT_EQ(message->Attachments().Count(), 1);
    const QByteArray saved = SavedContent(*message->Attachments().Item(1));
    EXPECT_TRUE(saved.startsWith("\xff\xd8\xff\xe0")) << saved.toHex().toStdString();
}

}  // namespace
}  // namespace vp::mime

namespace vp::mime {
namespace {

TEST(MessageBodies, TextWithoutSubtypeIsThePlainBody) {
    const QByteArray bytes = "From: a@x.org\nContent-Type: text; charset=us-ascii\n\nHi there.\n";
    EXPECT_EQ(Message::OpenBytes(bytes)->TextBody(), QStringLiteral("Hi there.\n"));
    // A real application/octet-stream part stays no body.
    const QByteArray binary = "From: a@x.org\nContent-Type: application/octet-stream\n\nHi\n";
    EXPECT_EQ(Message::OpenBytes(binary)->TextBody(), QString());
}

}  // namespace
}  // namespace vp::mime
