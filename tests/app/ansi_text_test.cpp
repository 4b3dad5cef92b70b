/*
 * Checks that WidenAnsi turns each byte into one character by Windows-1252.
 */
#include "app/ansi_text.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(AnsiText, WidensEachByteThroughWindows1252) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("Subject: hi"), QStringLiteral("Subject: hi")},
        {QByteArray("caf\xe9"), QStringLiteral("caf\u00e9")},
        {QByteArray("\x80 \x93q\x94"), QStringLiteral("\u20ac \u201cq\u201d")},
        {QByteArray("\x81\x8d"), QStringLiteral("\u0081\u008d")},
        {QByteArray("\xc3\xa9"), QStringLiteral("\u00c3\u00a9")},  // UTF-8 bytes stay bytes
    };
    for (const Case& c : cases) {
        // On a failure the bytes are printed in hex, because the undefined bytes 0x81 and 0x8D
        // must come out as the control characters of the same value.
        EXPECT_EQ(WidenAnsi(c.bytes), c.text) << c.bytes.toHex().toStdString();
    }
}

}  // namespace
}  // namespace vp
