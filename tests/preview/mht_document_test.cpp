// The page the preview shows first for short and long bodies.
#include "preview/mht_document.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

QByteArray Message(const QByteArray& type, const QByteArray& body) {
    return "From: a@example.com\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

TEST(MhtDocumentTest, LongBodiesAreClippedAtALineOrTagEnd) {
    struct Case {
        const char* name;
        QByteArray type;
        QByteArray unit;  // repeated until the body is past the limit
        QByteArray clippedEnd;
    };
    const Case cases[] = {
        {"text", "text/plain; charset=utf-8", "a line of text \xC3\xA9\n", "\xC3\xA9\n</pre>"},
        {"html", "text/html", "<p>paragraph text</p><div>and more</div>", ">"},
    };
    for (const Case& c : cases) {
        QByteArray body;
        while (body.size() <= MhtDocument::kPreviewClipChars * 2) {
            body += c.unit;
        }
        body += "THE END";
        const auto document = MhtDocument::FromBytes(Message(c.type, body));
        EXPECT_TRUE(document->Clipped()) << c.name;
        const QByteArray& preview = document->PreviewHtml();
        EXPECT_TRUE(document->Html().contains("THE END")) << c.name;
        EXPECT_FALSE(preview.contains("THE END")) << c.name;
        EXPECT_TRUE(preview.contains("Only the beginning of this long message is shown")) << c.name;
        EXPECT_TRUE(preview.contains("href=\"full.html\"")) << c.name;
        EXPECT_LT(preview.size(), MhtDocument::kPreviewClipChars * 3 / 2) << c.name;
        // Cut where a line or tag ends: the last piece shown is whole.
        const QByteArray shown =
            c.type.startsWith("text/html") ? preview : preview.left(preview.lastIndexOf("</body>"));
        EXPECT_TRUE(shown.endsWith(c.clippedEnd)) << c.name;
    }
}

TEST(MhtDocumentTest, AShortBodyIsShownWhole) {
    const auto document = MhtDocument::FromBytes(Message("text/plain", "short body\r\n"));
    EXPECT_FALSE(document->Clipped());
    EXPECT_EQ(document->PreviewHtml(), document->Html());
    EXPECT_TRUE(document->Html().contains("short body"));
}

TEST(MhtDocumentTest, ContentWithoutHeadersIsShownAsItsText) {
    // A digest's preamble kept as a message of its own, as an mbox block holds it.
    const auto document = MhtDocument::FromBytes(
        "\nFrom MAILER-DAEMON Thu Jan  1 00:00:00 1970\nSend list submissions to\n"
        "\tlist@example.org\n\nToday's Topics: a < b\n");
    EXPECT_EQ(document->Kind(), MhtDocument::BodyKind::Text);
    EXPECT_TRUE(
        document->Html().contains("<pre>Send list submissions to\n\tlist@example.org\n\n"
                                  "Today's Topics: a &lt; b\n</pre>"))
        << document->Html().toStdString();
    EXPECT_FALSE(document->Html().contains("MAILER-DAEMON"));
}

}  // namespace
}  // namespace vp
