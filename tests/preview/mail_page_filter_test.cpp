// The page filter: what it takes out of hostile mail, and that it leaves ordinary mail alone.
#include "preview/mail_page_filter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace vp {
namespace {

// Turns QString into std::string so that gtest prints readable text when a comparison fails.
std::string Show(const QString& text) {
    return text.toStdString();
}

TEST(MailPageFilterTest, OrdinaryMailPassesByteForByte) {
    // The pages hold things that load nothing from outside: cid: and relative pictures, a cid:
    // background in CSS, https, mailto and fragment links, and a plain form. The filter must leave
    // all of them as they are.
    const QString pages[] = {
        // A client's HTML with a local picture, a style sheet, a table layout and links.
        QStringLiteral(
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
            "<style type=\"text/css\">p.MsoNormal{margin:0cm;font-size:11pt;"
            "font-family:\"Calibri\",sans-serif} a:link{color:#0563C1}"
            "td>b{background:url(cid:bg@x) no-repeat}</style></head>"
            "<body lang=EN-GB link=\"#0563C1\" style='word-wrap:break-word'>"
            "<div class=WordSection1><p class=MsoNormal>Hi Bob,<o:p></o:p></p>"
            "<table border=0 cellpadding=0 width=\"100%\"><tr><td valign=top "
            "background=\"cid:bg@x\"><img width=120 height=40 src=\"cid:image001.png@01D\" "
            "alt=\"Logo\"></td><td><a href=\"https://example.com/a?b=1&amp;c=2\" "
            "target=\"_blank\">Offer</a> &nbsp;|&nbsp; <a href=\"mailto:bob@example.com\">Bob"
            "</a> <a href=\"#top\">top</a></td></tr></table>"
            "<p>5 &lt; 6 &amp;&amp; 7 > 3</p><img src=\"image002.jpg\" "
            "srcset=\"image002.jpg 1x, image003.jpg 2x\"></div></body></html>"),
        // A fragment without html or body, with line breaks and a form that only shows fields.
        QStringLiteral("Hello,<br>\r\nsee <b>below</b>.<br><form><input name=q value=\"a>b\">"
                       "</form><font color=red><p>misnested</font> text</p>"),
        // An SVG chart drawn inline, with its own gradient.
        QStringLiteral("<svg width=\"100\" height=\"20\" viewBox=\"0 0 100 20\"><defs>"
                       "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
                       "</linearGradient></defs><rect width=\"60\" height=\"20\" "
                       "fill=\"url(#g)\"/><use href=\"#g\"/></svg>"),
        // Text that looks like markup but is not.
        QStringLiteral("a < b, c <= d, <3 and 2<5 x"),
    };
    for (const QString& page : pages) {
        MailPageFilterReport report;
        // The output must equal the input exactly, so even harmless markup may not be normalised.
        EXPECT_EQ(Show(FilterMailPage(page, &report)), Show(page));
        // Links are kept and not counted; only loads count in the report.
        EXPECT_EQ(report.remotePictures + report.otherRemoteLoads, 0) << Show(page);
    }
}

// A second pass over a filtered page changes nothing: no markup is left that the filter
// itself put together from pieces around what it dropped.
TEST(MailPageFilterTest, FilteringAFilteredPageChangesNothing) {
    // In each page, dropping one piece leaves brackets that could join into a new tag. For
    // example, removing </x> from <<</x>img> would leave <<img> if the filter simply glued the
    // remaining text together.
    const QString pages[] = {
        QStringLiteral("<<?>R"),
        QStringLiteral("a<<!-- c -->b"),
        QStringLiteral("<<</x>img>"),
        QStringLiteral("<<<?p?>br>"),
        QStringLiteral("x <<script>y</script>z"),
    };
    for (const QString& page : pages) {
        const QString once = FilterMailPage(page);
        // A second pass must return exactly what the first one gave.
        EXPECT_EQ(Show(FilterMailPage(once)), Show(once)) << Show(page);
        // A < followed by a letter would start a tag, so none may be left in these pages.
        EXPECT_FALSE(once.contains(QRegularExpression(QStringLiteral("<[A-Za-z]")))) << Show(once);
    }
}

TEST(MailPageFilterTest, CommentsAndDoctypeAreDroppedAndNothingElse) {
    // Dropped here: the doctype, the conditional comment together with the <x> inside it, the
    // empty comment <!---->, the short comment <!--> and the processing instruction. The text
    // around them joins up as abcde.
    EXPECT_EQ(Show(FilterMailPage(QStringLiteral(
                  "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><!--[if mso]><x>"
                  "<![endif]--><body>a<!-- note -->b<!---->c<!-->d<?xml x?>e</body></html>"))),
              Show(QStringLiteral("<html><body>abcde</body></html>")));
}

struct HostileCase {
    const char* name;
    QString html;
    QString expected;  // the filtered page, exactly
    // The number of pictures the filter took out; otherRemoteLoads counts every other load it took
    // out.
    int remotePictures;
    int otherRemoteLoads;
};

TEST(MailPageFilterTest, TakesOutWhatLoadsRunsOrNavigates) {
    // In the first case the seven pictures are these: the http src, the srcset, the file: source,
    // the upper-case HTTP, the one hidden by a tab and an entity, the image input and the body
    // background. The whole srcset is dropped even though one of its candidates is cid:, while a
    // bare cid: src stays.
    const HostileCase cases[] = {
        {"remote pictures, a cid picture kept",
         QStringLiteral("<img src=\"http://127.0.0.1:9/p.png\" width=1><img src=\"cid:a@b\">"
                        "<img srcset=\"cid:a 1x, //127.0.0.1/b.png 2x\"><picture><source "
                        "srcset=\"file:///etc/x.png\"><img src=\"HTTP://127.0.0.1/c\"></picture>"
                        "<img src=\" \tht&#x74;p://127.0.0.1/d\"><input type=image "
                        "src=\"http://127.0.0.1/i\"><body background=\"http://127.0.0.1/bg\">"),
         QStringLiteral("<img width=1><img src=\"cid:a@b\"><img><picture><source><img></picture>"
                        "<img><input type=image><body>"),
         7, 0},
        {"style sheets: url(), @import, @font-face, image-set",
         QStringLiteral("<style><!--\n@import url(\"http://127.0.0.1/i.css\");@IMPORT 'x.css' "
                        "screen;\n@font-face{font-family:f;src:url(http://127.0.0.1/f.woff) "
                        "format(\"woff\"),local(Arial)}\np{background:URL( 'cid:bg' )}div{"
                        "background:\\75 rl(//127.0.0.1/e.png)}b{background:image-set("
                        "\"http://127.0.0.1/a.png\" 1x,\"cid:b\" 2x)}i{content:\"<img "
                        "src=x>\"}/* <b> */\n--></style><p style=\"color:red;background:url"
                        "(&quot;file:///etc/p.png&quot;)\">x</p>"),
         QStringLiteral("<style><!--\n\n@font-face{font-family:f;src:none format(\"woff\"),"
                        "local(Arial)}\np{background:URL( 'cid:bg' )}div{background:none}b{"
                        "background:image-set(none 1x,\"cid:b\" 2x)}i{content:\"\\3c img "
                        "src=x>\"}/**/\n--></style><p style=\"color:red;background:none\">x</p>"),
         4, 2},
        {"links to style sheets, preloads and prefetches",
         QStringLiteral("<link rel=\"stylesheet\" href=\"http://127.0.0.1/s.css\"><link "
                        "rel=stylesheet href=\"cid:css\"><link rel=preload href=\"x.png\" "
                        "as=image><link rel=prefetch href=\"http://127.0.0.1/n\"><link "
                        "rel=dns-prefetch href=\"//127.0.0.1\"><link rel=\"icon\" href=\"f.ico\">"
                        "<link rel=\"stylesheet preload\" href=\"y.css\"></link>"),
         QStringLiteral("<link rel=stylesheet href=\"cid:css\">"), 0, 6},
        {"refresh and base",
         QStringLiteral("<head><meta http-equiv=\"Refresh\" content=\"0;url=http://127.0.0.1/\">"
                        "<meta http-equiv=\"content-type\" content=\"text/html\"><meta "
                        "http-equiv=set-cookie content=\"a=b\"><base href=\"http://127.0.0.1/\">"
                        "<meta name=viewport content=\"width=device-width\"></head>"),
         QStringLiteral("<head><meta http-equiv=\"content-type\" content=\"text/html\"><meta "
                        "name=viewport content=\"width=device-width\"></head>"),
         0, 3},
        {"frames, plug-ins and media",
         QStringLiteral("<iframe src=\"http://127.0.0.1/f\"><img src=x></iframe>A<frameset>"
                        "<frame src=\"file:///etc/passwd\"></frameset><object data=\"http://"
                        "127.0.0.1/o\"><param name=a value=b>object fallback</object><embed src="
                        "\"http://127.0.0.1/e\"><video src=\"http://127.0.0.1/v.mp4\" poster="
                        "\"http://127.0.0.1/p.png\" autoplay><source src=\"file:///v.mp4\"><track "
                        "src=\"http://127.0.0.1/t.vtt\"></video><audio src=\"cid:sound\"></audio>"
                        "<noembed><img src=x></noembed><noframes>n</noframes>B"),
         QStringLiteral("Aobject fallback<video><source><track></video><audio "
                        "src=\"cid:sound\"></audio>B"),
         1, 7},
        {"SVG with script and outside addresses",
         QStringLiteral("<svg><script>alert(1)</script><script href=\"http://127.0.0.1/s.js\"/>"
                        "<image href=\"http://127.0.0.1/i.png\"/><use xlink:href=\"http://"
                        "127.0.0.1/u.svg#a\"/><rect fill=\"url(http://127.0.0.1/f#g)\" "
                        "onclick=\"x()\"/><a href=\"javascript:alert(1)\">t</a><set "
                        "attributeName=\"href\" to=\"javascript:alert(1)\"/><style>&#64;import "
                        "url(http://127.0.0.1/q.css);</style></svg>"),
         QStringLiteral("<svg><image/><use/><rect fill=\"none\"/><a>t</a><style>\\26 #64;"
                        "import none;</style></svg>"),
         3, 1},
        {"forms and handlers",
         QStringLiteral("<body onload=\"x()\"><form action=\"http://127.0.0.1/post\" "
                        "method=post><input autofocus name=q onfocus=\"y()\"><button "
                        "formaction=\"file:///x\">go</button></form>"),
         QStringLiteral("<body><form method=post><input name=q><button>go</button></form>"), 0, 2},
        {"links that would run or open local files",
         QStringLiteral("<a href=\"javascript:alert(1)\">a</a><a href=\"java&#x09;script:x\">b"
                        "</a><a href=\"JaVaScRiPt&colon;x\">c</a><a href=\"data:text/html,"
                        "<script>x</script>\">d</a><a href=\"file:///etc/passwd\">e</a><a "
                        "href=\"vbscript:x\">f</a><a href=\"http://127.0.0.1/ok\" ping=\"http://"
                        "127.0.0.1/ping\">g</a><area href=\"&#106;avascript:x\">"),
         QStringLiteral("<a>a</a><a>b</a><a>c</a><a>d</a><a>e</a><a>f</a><a "
                        "href=\"http://127.0.0.1/ok\">g</a><area>"),
         0, 1},
        {"tags hidden from a filter that reads markup loosely",
         QStringLiteral("<!-- a --!><img src=\"http://127.0.0.1/a\"> --><textarea><img "
                        "src=x></textarea><title><b></title><script/>visible<script>"
                        "</script><img alt='>' src=\"http://127.0.0.1/b\"><img\nsrc=\"http://"
                        "127.0.0.1/c\"/><img src=\"http://127.0.0.1/d\" src=\"cid:e\">"),
         QStringLiteral("<img> --><textarea>&lt;img src=x></textarea><title>&lt;b></title>"
                        "visible<img alt='>'><img/><img src=\"cid:e\">"),
         4, 0},
    };
    // Each case is checked for the exact output text and for both counts. The case name is printed
    // on failure.
    for (const HostileCase& c : cases) {
        MailPageFilterReport report;
        EXPECT_EQ(Show(FilterMailPage(c.html, &report)), Show(c.expected)) << c.name;
        EXPECT_EQ(report.remotePictures, c.remotePictures) << c.name;
        EXPECT_EQ(report.otherRemoteLoads, c.otherRemoteLoads) << c.name;
    }
}

TEST(MailPageFilterTest, TablesNestedTooDeepAreUnwrappedKeepingTheirText) {
    // Sixty tables are nested here, and one more table follows them at the top level.
    const QString deep = QStringLiteral("<table><tr><td>").repeated(60) + QStringLiteral("deep") +
                         QStringLiteral("</td></tr></table>").repeated(60) +
                         QStringLiteral("<table><tr><td>after</td></tr></table>");
    const QString filtered = FilterMailPage(deep);
    // Only the 10 levels beyond 50 are unwrapped. That leaves the 50 outer levels plus the
    // trailing table, 51 in all, and the text ends up in the deepest cell that is kept.
    EXPECT_EQ(filtered.count(QStringLiteral("<table>")), 51);
    EXPECT_EQ(filtered.count(QStringLiteral("</table>")), 51);
    EXPECT_TRUE(filtered.contains(QStringLiteral("<td>deep</td>")));
    EXPECT_TRUE(filtered.endsWith(QStringLiteral("<table><tr><td>after</td></tr></table>")));
    // Fifty deep is left as it is.
    const QString fifty = QStringLiteral("<table><tr><td>").repeated(50) + QStringLiteral("x") +
                          QStringLiteral("</td></tr></table>").repeated(50);
    // A depth of exactly 50 is at the limit and stays byte-for-byte.
    EXPECT_EQ(Show(FilterMailPage(fifty)), Show(fifty));
}

TEST(MailPageFilterTest, AnUnfinishedTagAtTheEndIsDropped) {
    // The browser drops a tag the input ends in; so does the filter, whatever it would load.
    EXPECT_EQ(Show(FilterMailPage(QStringLiteral("text<img src=\"http://127.0.0.1/x"))), "text");
    // An unclosed script drops everything to the end of the input.
    EXPECT_EQ(Show(FilterMailPage(QStringLiteral("text<script>alert(1)"))), "text");
}

}  // namespace
}  // namespace vp
