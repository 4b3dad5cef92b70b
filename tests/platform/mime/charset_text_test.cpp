#include "platform/mime/charset_text.h"

#include <gtest/gtest.h>

#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

TEST(DecodeCharset, DecodesOrFallsBack) {
    struct CharsetCase {
        QByteArray bytes;
        QByteArray charset;
        const char16_t* text;
    };
    const CharsetCase cases[] = {
        {"caf\xc3\xa9", "utf-8", u"caf\u00e9"},
        {"caf\xe9", "UTF-8", u"caf\u00e9"},  // invalid UTF-8: windows-1252
        {"\x93q\x94 \x80", "iso-8859-1", u"\u201cq\u201d \u20ac"},
        {"caf\xc3\xa9", "us-ascii", u"caf\u00e9"},  // 8-bit under ASCII: as unlabelled
        {"caf\xc3\xa9", "\"x-nonsense\"", u"caf\u00e9"},
        {"\xe9t\xe9", "x-nonsense", u"\u00e9t\u00e9"},
        {"\xf0\xd2\xc9", "koi8-r", u"\u041f\u0440\u0438"},
        {"\xa4", "iso-8859-15", u"\u20ac"},
        // Bytes that do not fit the declared charset fall back as a whole.
        {"\x82\xa0\xff", "shift_jis", u"\u201a\u00a0\u00ff"},
        {"\x81\x8d", "", u"\u0081\u008d"},  // undefined in windows-1252
        {"", "utf-16", u""},
    };
    for (const CharsetCase& c : cases) {
        EXPECT_EQ(DecodeCharset(c.bytes, c.charset), QString::fromUtf16(c.text))
            << c.bytes.toHex().toStdString() << " " << c.charset.toStdString();
    }
}

}  // namespace
}  // namespace vp::mime
