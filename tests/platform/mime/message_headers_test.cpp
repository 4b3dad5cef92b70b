/*
 * Checks how Message decodes header fields into the text a mail client would show. Each
 * parameterized case is one raw header line that Open turns into a whole message, and the test
 * compares Subject or To with the expected UTF-16 text. Other tests cover each address accessor, a
 * fixture with unlabelled 8-bit headers, the lines a message may start with, content with no
 * header at all, and files that cannot be read. The date tests read ReceivedTime and SentOn as
 * fractional day counts: an absent or unreadable Received gives exactly 0, while an unusable Date
 * makes SentOn throw MimeError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"

namespace vp::mime {
namespace {

// Appending "\n\n" ends the last header line and adds the empty line that closes the header, so
// every case gets the same fixed body and only header handling varies.
std::unique_ptr<Message> Open(const QByteArray& headers) {
    return Message::OpenBytes(headers + "\n\nBody.\n");
}

// The name doubles as the generated test name and the printed case, so it must be unique within a
// suite and hold only letters, digits and underscores; expected is a null-terminated UTF-16
// literal read by QString::fromUtf16.
struct HeaderCase {
    const char* name;
    QByteArray header;  // one raw header line (may be folded)
    const char16_t* expected;
};

// gtest finds this overload by argument-dependent lookup and prints only the case name; without it
// a failing case would be shown as a byte dump of the struct.
void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.name;
}

class SubjectTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(SubjectTest, DecodesAsAMailClientShowsIt) {
    // The Absent case expects an empty string, so a missing Subject header must give an empty
    // QString rather than throw.
    EXPECT_EQ(Open(GetParam().header)->Subject(), QString::fromUtf16(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    EncodedWords, SubjectTest,
    ::testing::Values(
        HeaderCase{"Base64Utf8", "Subject: =?UTF-8?B?R3LDvMOfZQ==?=", u"Gr\u00fc\u00dfe"},
        HeaderCase{"QuotedPrintableLatin1",
                   "Subject: =?iso-8859-1?q?caf=E9_cr=E8me?=", u"caf\u00e9 cr\u00e8me"},
        // Latin-1 labels are read as windows-1252: 0x93 and 0x94 are curly quotes.
        HeaderCase{"Latin1LabelAsWindows1252",
                   "Subject: =?ISO-8859-1?Q?=93Hi=94?=", u"\u201cHi\u201d"},
        HeaderCase{"Koi8r",
                   "Subject: =?koi8-r?B?8NLJ18XU?=", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
        HeaderCase{"ShiftJis", "Subject: =?Shift_JIS?B?k/qWe4zq?=", u"\u65e5\u672c\u8a9e"},
        // Space between adjacent encoded words goes; the words join, even when a UTF-8
        // sequence is split between them.
        HeaderCase{"AdjacentWordsJoin", "Subject: =?utf-8?q?a?= =?utf-8?q?b?=", u"ab"},
        HeaderCase{
            "SplitSequence",
            "Subject: =?utf-8?B?w4k=?=\r\n =?utf-8?q?t=C3?= =?utf-8?q?=A9?=", u"\u00c9t\u00e9"},
        HeaderCase{"MixedWithPlainText", "Subject: Re: =?utf-8?q?K=C3=B6ln?= trip",
                   u"Re: K\u00f6ln trip"},
        HeaderCase{"Folded", "Subject: a long\r\n\tsubject line", u"a long\tsubject line"},
        // Unlabelled 8-bit bytes: UTF-8 when valid, otherwise windows-1252.
        HeaderCase{"Raw8BitUtf8", "Subject: K\xc3\xb6ln", u"K\u00f6ln"},
        HeaderCase{"Raw8BitWindows1252", "Subject: K\xf6ln \x80", u"K\u00f6ln \u20ac"},
        HeaderCase{"UnknownCharsetFallsBack", "Subject: =?x-unknown?q?K=C3=B6ln?=", u"K\u00f6ln"},
        HeaderCase{"Absent", "X-Other: 1", u""}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) {
        // Makes each case's name the suffix of its test name, for example
        // EncodedWords/SubjectTest.DecodesAsAMailClientShowsIt/Koi8r.
        return std::string(param.param.name);
    });

class AddressTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AddressTest, FormatsTheList) {
    EXPECT_EQ(Open("To: " + GetParam().header)->To(), QString::fromUtf16(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AddressTest,
    ::testing::Values(
        HeaderCase{"NameAndBare", "Ann Smith <ann@x.org>, bob@y.org",
                   u"\"Ann Smith\" <ann@x.org>, bob@y.org"},
        HeaderCase{"QuotedNameWithComma", "\"Smith, Ann\" <ann@x.org>",
                   u"\"Smith, Ann\" <ann@x.org>"},
        HeaderCase{"EncodedName",
                   "=?utf-8?q?J=C3=B6rg_M=C3=BCller?= <j@x.de>, =?iso-8859-1?b?wWxm?= <a@x.is>",
                   u"\"J\u00f6rg M\u00fcller\" <j@x.de>, \"\u00c1lf\" <a@x.is>"},
        HeaderCase{"QuoteInsideName", "\"The \\\"Boss\\\"\" <b@x.org>",
                   u"\"The \\\"Boss\\\"\" <b@x.org>"},
        HeaderCase{"Group", "Team: a@x.org, Bea <b@x.org>;, c@y.org",
                   u"Team: a@x.org, \"Bea\" <b@x.org>;, c@y.org"},
        HeaderCase{"EmptyGroup", "undisclosed-recipients:;", u"undisclosed-recipients:;"},
        HeaderCase{"Folded", "a@x.org,\r\n b@y.org", u"a@x.org, b@y.org"},
        HeaderCase{"Raw8BitName", "J\xf6rg <j@x.de>", u"\"J\u00f6rg\" <j@x.de>"},
        HeaderCase{"NotAnAddress", "(nobody)", u"(nobody)"}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) {
        return std::string(param.param.name);
    });

TEST(MessageHeaders, ReadsEachAddressHeader) {
    // One message carries all four address fields, so each accessor must read its own field and
    // not a neighbour's; a one-word name like Ann still gets quotes.
    const auto message =
        Open("From: Ann <a@x.org>\nTo: b@x.org\nCc: c@x.org, d@x.org\nBcc: e@x.org\nSubject: s");
    EXPECT_EQ(message->From(), QStringLiteral("\"Ann\" <a@x.org>"));
    EXPECT_EQ(message->To(), QStringLiteral("b@x.org"));
    EXPECT_EQ(message->CC(), QStringLiteral("c@x.org, d@x.org"));
    EXPECT_EQ(message->BCC(), QStringLiteral("e@x.org"));
}

TEST(MessageHeaders, UnlabelledFixtureIsReadable) {
    // Unlike the inline cases, this header comes from a fixture file, so the unlabelled 8-bit
    // bytes pass through the file reader before decoding.
    const auto message = Message::OpenFile(test::FixturePath("mime", "unlabelled_headers.eml"));
    EXPECT_EQ(message->From(), QStringLiteral("\"J\u00f6rg M\u00fcller\" <joerg@example.de>"));
    EXPECT_EQ(message->Subject(), QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln"));
}

// Each shape puts something different before the same header: nothing, an empty line, a CRLF, a
// mailbox "From " separator line, or whitespace-only lines followed by one. The body line also
// starts with "From", but it follows the header's empty line and must stay body.
TEST(MessageOpening, SkipsLeadingEmptyLinesAndOneSeparatorLine) {
    const QByteArray headers = "From: a@x.org\r\nSubject: found\r\n\r\nFrom the body\r\n";
    const QByteArray shapes[] = {
        headers,
        "\n" + headers,
        "\r\n" + headers,
        "\nFrom a@x.org Sat Mar  7 14:05:09 2009\n" + headers,
        "\r\nFrom a@x.org Sat Mar  7 14:05:09 2009\r\n" + headers,
        "\n\n  \nFrom a@x.org Sat Mar  7 14:05:09 2009\n" + headers,
        "From a@x.org Sat Mar  7 14:05:09 2009\n" + headers,
    };
    for (const QByteArray& bytes : shapes) {
        const auto message = Message::OpenBytes(bytes);
        // Printing the first 40 bytes on failure shows which shape failed.
        EXPECT_EQ(message->Subject(), QStringLiteral("found")) << bytes.left(40).toStdString();
        // The body keeps its CRLF line end exactly as stored.
        EXPECT_EQ(message->TextBody(), QStringLiteral("From the body\r\n"));
    }
}

TEST(MessageOpening, ContentWithoutHeadersIsATextBody) {
    // A digest's preamble kept as a message of its own: no header line at all.
    const QByteArray text =
        "Send Ppp mailing list submissions to\n\tppp@example.org\n\nToday's Topics:\n\n"
        "   1. testing #1\n\nhello \xC3\xA9\n";
    // Both variants, bare and after a separator line, must give the whole text as the body. The
    // first line has no colon, so it is not a header field, and the "\xC3\xA9" bytes must come out
    // as UTF-8.
    for (const QByteArray& bytes : {text, "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n" + text}) {
        const auto message = Message::OpenBytes(bytes);
        EXPECT_TRUE(message->Subject().isEmpty());
        EXPECT_TRUE(message->From().isEmpty());
        EXPECT_EQ(message->TextBody(), QString::fromUtf8(text)) << bytes.left(30).toStdString();
    }
}

TEST(MessageOpening, ReportsAFileThatCannotBeRead) {
    // The call is expected to throw; FAIL() runs only if OpenFile returns normally.
    try {
        Message::OpenFile(QStringLiteral("/nonexistent/message.eml"));
        FAIL() << "no error";
    } catch (const MimeError& error) {
        // Reason carries the system's error text for the missing file, and what() is printed on
        // failure.
        EXPECT_TRUE(error.Reason().contains(QStringLiteral("No such file"))) << error.what();
    }
    // A path to a directory must also throw MimeError rather than yield an empty message.
    EXPECT_THROW(Message::OpenFile(QStringLiteral(VP_FIXTURES_DIR)), MimeError);
}

TEST(MessageDates, ReceivedTimeIsTheTopmostReceivedDateInLocalTime) {
    const auto message = Message::OpenFile(test::FixturePath("mime", "received_dates.eml"));
    // Tue, 11 Jun 2024 10:00:00 +0200 is 08:00 UTC: day 45454 since 30 December 1899.
    EXPECT_DOUBLE_EQ(message->ReceivedTime(), 45454.0 + 8.0 / 24.0);
    // Mon, 10 Jun 2024 23:30:00 -0100 is 00:30 UTC the next day.
    EXPECT_DOUBLE_EQ(message->SentOn(), 45454.0 + 0.5 / 24.0);
}

// ReceivedTime and SentOn handle failure in opposite ways: a missing or unreadable Received gives
// 0, while a missing or unreadable Date makes SentOn throw.
TEST(MessageDates, MissingOrUnreadableDates) {
    struct DateCase {
        QByteArray headers;
        double received;
        std::optional<double> sentOn;  // none: SentOn throws
    };
    // Day 0 is 30 December 1899; a date on it is a date, not a missing one. Before it the
    // time of day counts away from zero as the whole days do: 29 Dec 18:00 is -1.75.
    const DateCase cases[] = {
        {"Subject: none", 0, std::nullopt},
        {"Received: from a by b with local\nDate: nonsense", 0, std::nullopt},
        {"Received: from a by b; not a date\nDate: Sat, 30 Dec 1899 00:00:00 +0000", 0, 0.0},
        {"Date: Sat, 30 Dec 1899 06:00:00 GMT", 0, 0.25},
        {"Date: Fri, 29 Dec 1899 18:00:00 +0000", 0, -1.75},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.headers.toStdString());
        const auto message = Open(c.headers);
        // EXPECT_EQ compares exactly, because every expected received value here is the literal 0
        // that an unusable Received yields.
        EXPECT_EQ(message->ReceivedTime(), c.received);
        if (c.sentOn) {
            EXPECT_DOUBLE_EQ(message->SentOn(), *c.sentOn);
        } else {
            // Covers both the absent Date in the first case and the "nonsense" Date in the second.
            EXPECT_THROW(message->SentOn(), MimeError);
        }
    }
}

}  // namespace
}  // namespace vp::mime
