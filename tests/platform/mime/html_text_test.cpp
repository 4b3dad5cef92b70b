/*
 * Checks HtmlToText against a table of HTML inputs and the exact plain text each must become:
 * block and line breaks, collapsed whitespace, entities, hidden head, style and script content,
 * preformatted text, tables, lists, unclosed paragraphs and empty input.
 */
#include "platform/mime/html_text.h"

#include <gtest/gtest.h>

#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

TEST(HtmlToText, TurnsMarkupIntoReadableText) {
    struct HtmlCase {
        const char16_t* html;
        const char16_t* text;
    };
    // The meta charset row shows that a declared iso-8859-1 does not re-decode text already held
    // as a QString, so the accented and CJK characters come back as given.
    const HtmlCase cases[] = {
        {u"<p>one</p><p>two</p>", u"one\n\ntwo"},
        {u"a<br>b<br/>c", u"a\nb\nc"},
        {u"<div>a</div><div>b</div>", u"a\nb"},
        {u"  lots   of\n\n  space  ", u"lots of space"},
        {u"&lt;tag&gt; &amp; &eacute; &#8364; &#x41;", u"<tag> & \u00e9 \u20ac A"},
        {u"<head><title>t</title><style>x{}</style></head><body>shown</body>", u"shown"},
        {u"before<script>var a = '<p>';</script>after", u"beforeafter"},
        {u"<pre>  a\n   b</pre>", u"  a\n   b"},
        {u"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>",
         u"1\t2\n3\t4"},
        {u"<ul><li>x</li><li>y</li></ul>", u"x\ny"},
        {u"<p>unclosed<p>paragraphs", u"unclosed\n\nparagraphs"},
        {u"<meta charset=\"iso-8859-1\"><p>caf\u00e9 \u65e5\u672c</p>", u"caf\u00e9 \u65e5\u672c"},
        {u"plain text without tags", u"plain text without tags"},
        {u"", u""},
    };
    // Each result is compared whole, and the failing row's HTML is printed, since the table has no
    // index to report.
    for (const HtmlCase& c : cases) {
        EXPECT_EQ(HtmlToText(QString::fromUtf16(c.html)), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.html).toStdString();
    }
}

}  // namespace
}  // namespace vp::mime
