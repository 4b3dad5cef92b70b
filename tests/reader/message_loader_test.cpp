/*
 * Checks how a message summary is read: LoadMessageInfo on fixture files, ReadMessageInfo and
 * MessageDate on a message whose reads throw where a test chooses, and the list and preview date
 * formats. Dates are days counted from 30 December 1899, the fraction being the time of day;
 * FailingMessage is passed straight to ReadMessageInfo and MessageDate, which call its reading
 * methods.
 */
#include "reader/message_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "platform/mime/mime_test_environment.h"

namespace vp {
namespace {

using test::FixturePath;

// One fixture load: the path and the two flags given to LoadMessageInfo, then the expected
// summary; an empty text expects an empty field.
struct LoadCase {
    const char* fixture;
    bool isImm;
    bool hasAttachmentNames;
    const char16_t* to;
    const char16_t* from;
    const char16_t* subject;
    const char16_t* dateText;
    bool hasAttachments;
};

// Lets gtest name a failing case by its fixture and source kind.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.fixture << (c.isImm ? " (.imm)" : "");
}

class LoadMessageInfoTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadMessageInfoTest, FillsTheSummary) {
    const LoadCase& c = GetParam();
    const MessageInfo info =
        LoadMessageInfo(FixturePath("reader", c.fixture), c.isImm, c.hasAttachmentNames);
    EXPECT_EQ(info.to, QString::fromUtf16(c.to));
    EXPECT_EQ(info.from, QString::fromUtf16(c.from));
    EXPECT_EQ(info.subject, QString::fromUtf16(c.subject));
    EXPECT_EQ(info.dateText, QString::fromUtf16(c.dateText));
    // For .eml sources the flag follows the message's own attachments; for .imm sources only the
    // third argument sets it, as the with_attachment and date_only .imm cases show.
    EXPECT_EQ(info.hasAttachments, c.hasAttachments);
}

// A missing file gives empty fields and no attachments even with names given; a date of 0 is still
// printed, as 12/30/1899.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LoadMessageInfoTest,
    ::testing::Values(
        // The topmost Received header wins over Date.
        LoadCase{"received_and_date.eml", false, false, u"bob@example.net",
                 u"\"Ann Smith\" <ann@example.org>", u"Quarterly figures", u"03/07/2009 14:05:09",
                 false},
        LoadCase{"date_only.eml", false, false, u"bob@example.net", u"ann@example.org",
                 u"No relays", u"12/01/2015 22:59:58", false},
        LoadCase{"received_without_date.eml", false, false, u"", u"ann@example.org",
                 u"Local delivery", u"01/02/2019 03:04:05", false},
        LoadCase{"no_date.eml", false, false, u"", u"ann@example.org", u"Undated", u"", false},
        LoadCase{"malformed_date.eml", false, false, u"", u"ann@example.org", u"Garbled date", u"",
                 false},
        LoadCase{"zero_date.eml", false, false, u"", u"ann@example.org",
                 u"Epoch of automation dates", u"12/30/1899 00:00:00", false},
        LoadCase{"encoded_subject.eml", false, false,
                 u"\"J\u00f6rg M\u00fcller\" <joerg@example.de>",
                 u"\"\u00c5sa Lindstr\u00f6m\" <asa@example.se>",
                 u"Gr\u00fc\u00dfe aus M\u00fcnchen und K\u00f6ln", u"06/10/2024 08:00:00", false},
        LoadCase{"with_attachment.eml", false, false, u"bob@example.net", u"ann@example.org",
                 u"Report", u"06/10/2024 08:00:00", true},
        // For .imm sources only the scanner's attachment names count.
        LoadCase{"with_attachment.eml", true, false, u"bob@example.net", u"ann@example.org",
                 u"Report", u"06/10/2024 08:00:00", false},
        LoadCase{"date_only.eml", true, true, u"bob@example.net", u"ann@example.org", u"No relays",
                 u"12/01/2015 22:59:58", true},
        // Blocks as the list job writes them: the line end before the separator, then the
        // separator line, then the headers.
        LoadCase{"leading_separator_lf.eml", false, false, u"bob@example.net", u"ann@example.org",
                 u"Cut from a mailbox", u"03/07/2009 14:05:09", false},
        LoadCase{"leading_separator_crlf.eml", false, false, u"bob@example.net", u"ann@example.org",
                 u"Cut from a CR LF mailbox", u"03/07/2009 14:05:09", false},
        LoadCase{"does_not_exist.eml", false, true, u"", u"", u"", u"", false}),
    [](const ::testing::TestParamInfo<LoadCase>& param) {
        // Fixtures repeat, so the name joins the fixture up to its first dot, _imm for .imm
        // sources, and the case's index: the ninth case becomes with_attachment_imm_8.
        std::string name = param.param.fixture;
        name = name.substr(0, name.find('.'));
        return name + (param.param.isImm ? "_imm" : "") + "_" + std::to_string(param.index);
    });

// A message whose reads fail from a chosen property on, to show the loader's failure rules.
struct FailingMessage {
    // Each value names one read; a read throws when its value is in failing.
    enum Property { kSubject, kTo, kFrom, kAttachments, kReceived, kSent };
    std::vector<Property> failing;

    bool Fails(Property p) const {
        return std::find(failing.begin(), failing.end(), p) != failing.end();
    }
    void Check(Property p) const {
        if (Fails(p)) {
            throw mime::MimeError(QStringLiteral("read failed"));
        }
    }
    QString Subject() const {
        Check(kSubject);
        return QStringLiteral("subject");
    }
    QString To() const {
        Check(kTo);
        return QStringLiteral("to@x");
    }
    QString From() const {
        Check(kFrom);
        return QStringLiteral("from@x");
    }
    // Returns a reference to parts, which stays empty unless a test fills it.
    const mime::BodyParts& Attachments() const {
        Check(kAttachments);
        return parts;
    }
    double ReceivedTime() const {
        Check(kReceived);
        return receivedTime;
    }
    double SentOn() const {
        Check(kSent);
        return sentOn;
    }

    mime::BodyParts parts;
    // Zero, which MessageDate treats as no received time.
    double receivedTime = 0;
    double sentOn = 39879.5;  // 03/07/2009 12:00:00
};

// Subject is read first and To second: the throw from To leaves subject filled and every later
// field untouched.
TEST(ReadMessageInfo, StopsAtTheFailedReadAndKeepsWhatWasFilled) {
    FailingMessage message;
    message.failing = {FailingMessage::kTo};
    MessageInfo info;
    EXPECT_THROW(ReadMessageInfo(message, false, true, info), mime::MimeError);
    EXPECT_EQ(info.subject, QStringLiteral("subject"));
    EXPECT_TRUE(info.to.isEmpty());
    EXPECT_TRUE(info.from.isEmpty());
    EXPECT_TRUE(info.dateText.isEmpty());
    EXPECT_FALSE(info.hasAttachments);
}

// MessageDate gives an optional: the received time when it reads and is nonzero, otherwise SentOn,
// otherwise nothing.
TEST(MessageDate, FallsBackFromReceivedTimeToSentOn) {
    struct DateCase {
        std::vector<FailingMessage::Property> failing;
        double receivedTime;
        double sentOn;
        std::optional<double> expected;
    };
    // Traced: a received 40000.25 wins; a received 0 or a failed read falls back to SentOn, taken
    // even when 0; a failed SentOn then gives no date.
    const DateCase cases[] = {
        {{}, 40000.25, 39879.5, 40000.25},
        {{}, 0, 39879.5, 39879.5},                                  // zero: not a date
        {{FailingMessage::kReceived}, 40000.25, 39879.5, 39879.5},  // failed read
        {{}, 0, 0, 0.0},                                            // zero SentOn counts
        {{FailingMessage::kSent}, 0, 39879.5, std::nullopt},
        {{FailingMessage::kReceived, FailingMessage::kSent}, 1, 1, std::nullopt},
    };
    for (const DateCase& c : cases) {
        FailingMessage message;
        message.failing = c.failing;
        message.receivedTime = c.receivedTime;
        message.sentOn = c.sentOn;
        EXPECT_EQ(MessageDate(message), c.expected) << c.receivedTime << " " << c.sentOn;
    }
}

TEST(MessageDate, FormatsForTheListAndThePreview) {
    struct FormatCase {
        double date;
        const char16_t* list;
        const char16_t* preview;
    };
    // Worked: 39879.58691 is 7 March 2009 plus 0.58691 times 86400, about 50709 seconds, so
    // 14:05:09; 45000.999999999 rounds to the next midnight; -1.25 goes back to 29 December, then
    // 0.25 forward, to 06:00.
    const FormatCase cases[] = {
        {0, u"12/30/1899 00:00:00", u"1899-12-30 00:00:00"},
        {39879.58691, u"03/07/2009 14:05:09", u"2009-03-07 14:05:09"},
        {-1.25, u"12/29/1899 06:00:00", u"1899-12-29 06:00:00"},
        {45000.999999999, u"03/16/2023 00:00:00", u"2023-03-16 00:00:00"},  // rounds up a day
        {-657434.0, u"01/01/0100 00:00:00", u"0100-01-01 00:00:00"},  // the first day
        {2958465.5, u"12/31/9999 12:00:00", u"9999-12-31 12:00:00"},     // the last
        {-657435.0, u"", u""},
        {1e12, u"", u""},
    };
    // Values outside 1 January 100 to 31 December 9999, such as -657435 and 1e12, give empty text
    // in both formats.
    for (const FormatCase& c : cases) {
        // The same value in two layouts: month/day/year for the list, year-month-day for the
        // preview.
        EXPECT_EQ(FormatListDate(c.date), QString::fromUtf16(c.list)) << c.date;
        EXPECT_EQ(FormatPreviewDate(c.date), QString::fromUtf16(c.preview)) << c.date;
    }
}

}  // namespace
}  // namespace vp
