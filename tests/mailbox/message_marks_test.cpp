// The read, deleted and label marks of a message, from its own top-level header.
#include "mailbox/message_marks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

namespace vp {
namespace {

// One parameter set: the test name, the raw message, the optional maildir state, and the expected
// unread and deleted marks.
struct MarksCase {
    const char* name;
    QByteArray message;
    std::optional<MaildirState> maildir;
    bool unread;
    bool deleted;
};

class MessageMarksTest : public ::testing::TestWithParam<MarksCase> {};

// Each case reads the marks with its maildir state, or with none, and compares only the two flags;
// labels are checked in the tests further down.
TEST_P(MessageMarksTest, ReadsTheMarksOfTheTopLevelHeader) {
    const MarksCase& c = GetParam();
    const MessageMarks marks = ReadMessageMarks(c.message, c.maildir);
    EXPECT_EQ(marks.unread, c.unread);
    EXPECT_EQ(marks.deleted, c.deleted);
}

// A delivery report: its second part is a header block of its own with a "Status: 5.7.1".
const QByteArray kDeliveryReport =
    "From MAILER-DAEMON Mon Jan  5 10:00:00 2009\n"
    "From: Mail Delivery System <MAILER-DAEMON@example.org>\n"
    "Subject: Undelivered Mail Returned to Sender\n"
    "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain\n"
    "\n"
    "Your message could not be delivered.\n"
    "--b\n"
    "Content-Type: message/delivery-status\n"
    "\n"
    "Reporting-MTA: dns; mail.example.org\n"
    "\n"
    "Final-Recipient: rfc822; x@example.com\n"
    "Action: failed\n"
    "Status: 5.7.1\n"
    "--b--\n";

// The cases fix the order of sources. A maildir state decides over both headers. X-Mozilla-Status
// decides over Status when its value is hex; otherwise Status is used. In that hex value 0001
// marks read and 0008 deleted, so 0009 is read and deleted, while 1000 has neither and is unread.
// Status RO reads as read; O or an empty value reads as unread. No mark at all means read. Only
// header lines before the first blank line count, after any separator line.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageMarksTest,
    ::testing::Values(
        MarksCase{"NoMarkIsRead", "From: a@x\nSubject: s\n\nbody\n", std::nullopt, false, false},
        MarksCase{"StatusRead", "Subject: s\nStatus: RO\n\nbody\n", std::nullopt, false, false},
        MarksCase{"StatusOldNotRead", "Subject: s\nStatus: O\n\nbody\n", std::nullopt, true, false},
        MarksCase{"StatusEmpty", "status:\r\nSubject: s\r\n\r\nbody\r\n", std::nullopt, true,
                  false},
        MarksCase{"MozillaRead", "X-Mozilla-Status: 0001\n\n", std::nullopt, false, false},
        MarksCase{"MozillaUnread", "X-Mozilla-Status: 0000\n\n", std::nullopt, true, false},
        MarksCase{"MozillaReadDeleted", "X-Mozilla-Status: 0009\n\n", std::nullopt, false, true},
        MarksCase{"MozillaUnreadDeleted", "X-Mozilla-Status: 0008\n\n", std::nullopt, true, true},
        MarksCase{"MozillaOtherBitsOnly", "X-Mozilla-Status: 1000\n\n", std::nullopt, true, false},
        // Thunderbird keeps its own record current; a delivery agent's "Status: O" stays.
        MarksCase{"MozillaDecidesOverStatus", "Status: O\nX-Mozilla-Status: 0001\n\n", std::nullopt,
                  false, false},
        MarksCase{"MozillaNotHexFallsBackToStatus", "Status: RO\nX-Mozilla-Status: zz\n\n",
                  std::nullopt, false, false},
        MarksCase{"MarkInTheBodyIsNoMark", "Subject: s\n\nStatus: O\nX-Mozilla-Status: 0008\n",
                  std::nullopt, false, false},
        MarksCase{"DeliveryReportPartStatusIsNotTheMessages", kDeliveryReport, std::nullopt, false,
                  false},
        MarksCase{"SeparatorLineIsSkipped", "From a@x Mon Jan  5 10:00:00 2009\nStatus: O\n\n",
                  std::nullopt, true, false},
        MarksCase{"MaildirNewIsUnread", "Status: RO\n\n", MaildirState{true, "S"}, true, false},
        MarksCase{"MaildirSeen", "X-Mozilla-Status: 0000\n\n", MaildirState{false, "RS"}, false,
                  false},
        MarksCase{"MaildirNotSeen", "\n", MaildirState{false, "R"}, true, false},
        MarksCase{"MaildirTrashed", "\n", MaildirState{false, "ST"}, false, true}),
    [](const ::testing::TestParamInfo<MarksCase>& param) { return std::string(param.param.name); });

// Turns UTF-8 literals into a QStringList, so the expected labels, non-ASCII ones included,
// compare directly with the parser's output.
QStringList Texts(std::initializer_list<const char*> utf8) {
    QStringList texts;
    for (const char* text : utf8) {
        texts << QString::fromUtf8(text);
    }
    return texts;
}

TEST(GmailLabels, AreSplitUnquotedDecodedAndTrimmed) {
    struct Case {
        QByteArray value;
        QStringList labels;
    };
    // The value is split on commas outside quotes and outside encoded words. Quotes and backslash
    // escapes are removed, encoded words are decoded and joined when only blanks lie between them,
    // and each label is trimmed. Empty labels are dropped, duplicates are kept, and an encoded
    // word with an unknown charset stays as written.
    const Case cases[] = {
        {"Inbox,Important,Opened", Texts({"Inbox", "Important", "Opened"})},
        {" Sent , Category Updates ", Texts({"Sent", "Category Updates"})},
        {"\"Work, Clients\",Starred", Texts({"Work, Clients", "Starred"})},
        {"\"say \\\"hi\\\"\"", Texts({"say \"hi\""})},
        {"=?UTF-8?Q?Caf=C3=A9?=,Work/Clients", Texts({"Caf\u00e9", "Work/Clients"})},
        {"=?UTF-8?B?0J/RgNC+0LXQutGC?=", Texts({"\u041f\u0440\u043e\u0435\u043a\u0442"})},
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", Texts({"ab"})},  // blanks between encoded words go
        {"=?UTF-8?Q?one,two?=", Texts({"one,two"})},     // the comma of an encoded word is its own
        {"\"=?UTF-8?Q?Caf=C3=A9?=/Menu\"", Texts({"Caf\u00e9/Menu"})},
        {"=?iso-8859-1?q?Z=FCrich?=", Texts({"Z\u00fcrich"})},
        {"=?x-unknown?Q?abc?=", Texts({"=?x-unknown?Q?abc?="})},
        {"a,,  ,\"\",b", Texts({"a", "b"})},
        {"Inbox,Inbox", Texts({"Inbox", "Inbox"})},  // kept: the save makes one folder of them
        {"", QStringList()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseGmailLabels(c.value), c.labels) << c.value.toStdString();
    }
}

TEST(GmailLabels, ComeFromTheTopLevelHeaderOnlyAndUnfolded) {
    // Header folding joins "Inbox," with the indented quoted label on the next line, giving two
    // labels; the label line in the body is ignored.
    const MessageMarks marks = ReadMessageMarks(
        "From a@x Mon Jan  5 10:00:00 2009\r\nX-Gmail-Labels: Inbox,\r\n \"Work/Clients\"\r\n"
        "Subject: s\r\n\r\nX-Gmail-Labels: Spam\r\n");
    EXPECT_TRUE(marks.hasGmailLabels);
    EXPECT_EQ(marks.gmailLabels, Texts({"Inbox", "Work/Clients"}));

    const MessageMarks none = ReadMessageMarks("Subject: s\n\nX-Gmail-Labels: Spam\n");
    EXPECT_FALSE(none.hasGmailLabels);
    EXPECT_TRUE(none.gmailLabels.isEmpty());

    // An empty label header still sets hasGmailLabels, which tells it apart from a message that
    // has no such header at all, as in the case above.
    const MessageMarks empty = ReadMessageMarks("x-gmail-labels:\n\n");
    EXPECT_TRUE(empty.hasGmailLabels);
    EXPECT_TRUE(empty.gmailLabels.isEmpty());
}

}  // namespace
}  // namespace vp
