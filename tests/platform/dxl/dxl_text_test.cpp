#include "platform/dxl/dxl_text.h"

#include <gtest/gtest.h>

namespace vp::dxl {
namespace {

TEST(XmlSafe, ReplacesWhatXmlCannotCarryAndCountsIt) {
    const struct {
        QString in;
        QString out;
        std::int64_t replaced;
    } cases[] = {
        {QStringLiteral("plain <&> \"text\""), QStringLiteral("plain <&> \"text\""), 0},
        {QStringLiteral("tab\tline\ncr\r"), QStringLiteral("tab\tline\ncr\r"), 0},
        {QStringLiteral("a\x01"
                        "b\x1b"
                        "c"),
         QStringLiteral("a\uFFFDb\uFFFDc"), 2},
        {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("\uFFFDx"), 1},
        {QStringLiteral("\uFFFE\uFFFF"), QStringLiteral("\uFFFD\uFFFD"), 2},
        // A pair is one character; a lone half is not.
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600"), 0},
        {QString(QChar(0xD83D)) + QStringLiteral("x") + QChar(0xDE00),
         QStringLiteral("\uFFFDx\uFFFD"), 2},
        {QStringLiteral("Zo\u00EB \u65E5\u672C"), QStringLiteral("Zo\u00EB \u65E5\u672C"), 0},
    };
    for (const auto& c : cases) {
        std::int64_t replaced = 0;
        EXPECT_EQ(XmlSafe(c.in, &replaced), c.out) << c.in.toStdString();
        EXPECT_EQ(replaced, c.replaced) << c.in.toStdString();
    }
}

TEST(DxlTimes, ItemTimesKeepTheirCalendarValueBothWays) {
    const struct {
        QString store;
        QString dxl;
    } cases[] = {
        {QStringLiteral("2009-03-07T14:05:09"), QStringLiteral("20090307T140509,00")},
        {QStringLiteral("2009-03-07T14:05:09.25"), QStringLiteral("20090307T140509,25")},
        {QStringLiteral("1969-07-20T20:17:40"), QStringLiteral("19690720T201740,00")},
        {QStringLiteral("1901-01-01"), QStringLiteral("19010101")},
        {QStringLiteral("0001-01-01T00:00:00"), QStringLiteral("00010101T000000,00")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemTimeToDxl(c.store), c.dxl) << c.store.toStdString();
        EXPECT_EQ(ItemTimeFromDxl(c.dxl), c.store) << c.dxl.toStdString();
    }
    // From Domino: the zone is dropped, the wall-clock time kept; one hundredths digit is tenths.
    EXPECT_EQ(ItemTimeFromDxl(QStringLiteral("20010522T103636,81-04")),
              QStringLiteral("2001-05-22T10:36:36.81"));
    EXPECT_EQ(ItemTimeFromDxl(QStringLiteral("20010522T103636,5Z")),
              QStringLiteral("2001-05-22T10:36:36.50"));
    for (const char* bad : {"", "2001-05-22", "20010230", "20010522T253636", "20010522T1036",
                            "20010522T103636,81-4"}) {
        EXPECT_EQ(ItemTimeFromDxl(QString::fromLatin1(bad)), QString()) << bad;
    }
}

TEST(DxlTimes, NoteTimesAreUtcWithHundredths) {
    EXPECT_EQ(NoteTimeToDxl(QStringLiteral("2026-03-01T09:05:07.123Z")),
              QStringLiteral("20260301T090507,12+00"));
    EXPECT_EQ(NoteTimeToDxl(QStringLiteral("1965-12-31T23:59:59.999Z")),
              QStringLiteral("19651231T235959,99+00"));
    EXPECT_EQ(NoteTimeFromDxl(QStringLiteral("20260301T090507,12+00")),
              QStringLiteral("2026-03-01T09:05:07.120Z"));
    // A zone is applied: 10:36 at UTC-4 is 14:36 UTC, across midnight too.
    EXPECT_EQ(NoteTimeFromDxl(QStringLiteral("20010522T103636,81-04")),
              QStringLiteral("2001-05-22T14:36:36.810Z"));
    EXPECT_EQ(NoteTimeFromDxl(QStringLiteral("20010522T003000,00+0130")),
              QStringLiteral("2001-05-21T23:00:00.000Z"));
    EXPECT_EQ(NoteTimeFromDxl(QStringLiteral("20010522")), QString());
    EXPECT_EQ(NoteTimeToDxl(QStringLiteral("yesterday")), QString());
}

TEST(Paragraphs, JoinGivesTheTextBack) {
    for (const QString& text : {QString(), QStringLiteral("one"), QStringLiteral("a\r\nb\n"),
                                QStringLiteral("\n\n"), QStringLiteral("x\n\ny")}) {
        EXPECT_EQ(Paragraphs(text).join(u'\n'), text) << text.toStdString();
    }
    EXPECT_EQ(Paragraphs(QStringLiteral("a\nb\n")).size(), 3);
}

TEST(DxlReplicaId, IsSixteenUpperCaseHexDigits) {
    EXPECT_EQ(DxlReplicaId(QStringLiteral("9e176985f6499566aaaabbbbccccdddd")),
              QStringLiteral("9E176985F6499566"));
}

}  // namespace
}  // namespace vp::dxl
