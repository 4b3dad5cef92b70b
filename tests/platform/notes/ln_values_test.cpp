/*
 * Tests three value types from the notes layer. Date and time validity are judged separately on an
 * LNDatetime: a refused date empties its ISO text and keeps it out of an LNDatetimes list, while a
 * refused time only drops the time part. LNText::SetValue either replaces the first entry or the
 * whole list. LNStringTranslate turns UTF-16 into UTF-8 and reports the byte length.
 */
#include <gtest/gtest.h>

#include "platform/notes/ln_datetime.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/ln_text.h"

namespace vp {
namespace {

TEST(LNDatetime, KeepsCalendarValuesAndRefusesImpossibleOnes) {
    // Each case sets the date and then the time on a fresh value. iso is the expected ToIsoText:
    // empty when the date is refused, date only when just the time is refused, and with hundredths
    // as a two-digit fraction (25 gives ".25").
    struct Case {
        int month, day, year;
        int hour, minute, second, hundredths;
        bool dateOk, timeOk;
        const char* iso;
    };
    const Case cases[] = {
        {3, 7, 2009, 14, 5, 9, 0, true, true, "2009-03-07T14:05:09"},
        {12, 30, 1899, 0, 0, 0, 0, true, true, "1899-12-30T00:00:00"},  // OLE date 0.0
        {2, 29, 2024, 23, 59, 59, 25, true, true, "2024-02-29T23:59:59.25"},
        {2, 29, 2023, 0, 0, 0, 0, false, true, ""},
        {13, 1, 2024, 0, 0, 0, 0, false, true, ""},
        {1, 1, 0, 0, 0, 0, 0, false, true, ""},
        {1, 1, 2024, 24, 0, 0, 0, true, false, "2024-01-01"},
        {1, 1, 2024, 0, 60, 0, 0, true, false, "2024-01-01"},
        {1, 1, 2024, 0, 0, 0, 100, true, false, "2024-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        LNDatetime value;
        EXPECT_EQ(value.SetDate(c.month, c.day, c.year) == kNsfOk, c.dateOk);
        EXPECT_EQ(value.SetTime(c.hour, c.minute, c.second, c.hundredths) == kNsfOk, c.timeOk);
        EXPECT_EQ(value.ToIsoText(), QString::fromLatin1(c.iso));
        LNDatetimes list;
        // The list accepts the value exactly when its date was accepted, and its count follows
        // from that.
        EXPECT_EQ(list.SetValue(value) == kNsfOk, c.dateOk);
        EXPECT_EQ(list.GetCount(), c.dateOk ? 1u : 0u);
    }
}

TEST(LNText, SetValueAndAppend) {
    LNText text;
    text << "a"
         << "b"
         << "c";
    ASSERT_EQ(text.GetCount(), 3u);
    ASSERT_EQ(text.SetValue("x", false), kNsfOk);  // first entry only
    EXPECT_EQ(text.GetCount(), 3u);
    EXPECT_EQ(text[0], LNString("x"));
    ASSERT_EQ(text.SetValue("y", true), kNsfOk);
    ASSERT_EQ(text.GetCount(), 1u);
    EXPECT_EQ(text[0], LNString("y"));
}

TEST(LNStringTranslate, ConvertsUtf16ToUtf8) {
    LNString target("unchanged");
    std::uint32_t length = 0;
    ASSERT_EQ(LNStringTranslate(u"Grüße 📧", 0, &target, &length), kNsfOk);
    EXPECT_EQ(target.Bytes(), QByteArrayLiteral("Gr\xc3\xbc\xc3\x9f"
                                                "e \xf0\x9f\x93\xa7"));
    // 12 bytes: "Gr" 2, ü 2, ß 2, "e " 2 and the envelope emoji 4.
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(LNStringTranslate(u"x", 1, &target), kNsfInvalidArgument);
    EXPECT_EQ(target.ToQString(), QStringLiteral("Grüße 📧"));
    // A lone surrogate cannot be carried; it becomes U+FFFD.
    const char16_t lone[] = {u'a', char16_t(0xd800), u'b', 0};
    ASSERT_EQ(LNStringTranslate(lone, 0, &target), kNsfOk);
    EXPECT_EQ(target.ToQString(), QStringLiteral("a\uFFFDb"));
}

}  // namespace
}  // namespace vp
