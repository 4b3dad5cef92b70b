#include "reader/content_type_fix_up.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vp {
namespace {

const QByteArray kReplacement =
    QByteArrayLiteral("Content-Type: text/html; charset=\"ISO-8859-1\"");

struct FixUpCase {
    const char* name;
    QByteArray input;     // with CR LF line ends
    QByteArray expected;  // empty: the input comes back unchanged
};

void PrintTo(const FixUpCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray WithLineFeeds(QByteArray bytes) {
    return bytes.replace("\r\n", "\n");
}

class FixUpContentTypeTest : public ::testing::TestWithParam<FixUpCase> {};

// Each case with CR LF line ends and again with LF line ends: the line ends of a mailbox never
// decide what happens to a message.
TEST_P(FixUpContentTypeTest, RewritesOnlyATypeThatCannotBeRead) {
    const FixUpCase& c = GetParam();
    const QByteArray expected = c.expected.isEmpty() ? c.input : c.expected;
    EXPECT_EQ(FixUpContentType(c.input), expected);
    EXPECT_EQ(FixUpContentType(WithLineFeeds(c.input)), WithLineFeeds(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixUpContentTypeTest,
    ::testing::Values(
        FixUpCase{"PlainTextHeader",
                  "From: a@x\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nhi\r\n",
                  {}},
        // Spellings MIME accepts: any case of the name and the type, any blanks.
        FixUpCase{"LowerCaseName",
                  "From: a@x\r\nContent-type: text/plain\r\n\r\nline 1\r\nline 2\r\n",
                  {}},
        FixUpCase{"CapitalType", "X: 1\r\nContent-Type: TEXT/HTML\r\n\r\nhi", {}},
        FixUpCase{"CapitalName", "X: 1\r\nCONTENT-TYPE: text/html\r\n\r\nhi", {}},
        FixUpCase{"PartsInLowerCase",
                  "X: 1\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
                  "Content-type: text/plain\r\n\r\nline 1\r\nline 2\r\n--b\r\n"
                  "Content-type: text/html\r\n\r\n<p>line 1<br>line 2</p>\r\n--b--\r\n",
                  {}},
        FixUpCase{"TwoBlanks", "X: 1\r\nContent-Type:  text/plain\r\n\r\nhi", {}},
        FixUpCase{"NoBlankAndTab", "X: 1\r\nContent-Type:\ttext/html\r\n\r\n<p>", {}},
        FixUpCase{"ValueOnTheNextLine", "X: 1\r\nContent-Type:\r\n text/plain\r\n\r\nhi", {}},
        FixUpCase{
            "OtherTextType", "X: 1\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR", {}},
        FixUpCase{"MixedWithTextPart",
                  "From: a@x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                  "Content-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: application/pdf"
                  "\r\n\r\n%PDF\r\n--b--\r\n",
                  {}},
        // Multipart and attached messages hold parts of their own: their type stays.
        FixUpCase{"MixedOfJpegAndZip",
                  "From: a@x\r\nContent-Type: multipart/mixed;\r\n\tboundary=b\r\n\r\n--b\r\n"
                  "Content-Type: image/jpeg\r\n\r\nJPG\r\n--b\r\n"
                  "Content-Type: application/zip\r\n\r\nPK\r\n--b--\r\n",
                  {}},
        FixUpCase{"AttachedMessage",
                  "From: a@x\r\nContent-Type: message/rfc822\r\n\r\nFrom: b@y\r\n\r\ninner\r\n",
                  {}},
        // A part that is a file.
        FixUpCase{"PictureOnly", "From: a@x\r\nContent-Type: image/jpeg\r\n\r\n/9j/4AAQ\r\n", {}},
        FixUpCase{"NamedFileOfUnreadableType",
                  "X: 1\r\nContent-Type: pdf; name=\"a.pdf\"\r\n\r\n%PDF",
                  {}},
        FixUpCase{"FileByDisposition",
                  "X: 1\r\nContent-Type: pdf\r\nContent-Disposition: attachment\r\n\r\n%PDF",
                  {}},
        // Only the message's own header is rewritten, never a line of its body.
        FixUpCase{"ContentTypeOnlyInTheBody",
                  "From: a@x\r\nSubject: s\r\n\r\nContent-Type: image/png\r\nbody\r\n",
                  {}},
        FixUpCase{"NoContentType", "From: a@x\r\nSubject: s\r\n\r\nbody\r\n", {}},
        FixUpCase{"Empty", "", {}},
        // A type that cannot be read is what the rewrite is for; the old line end stays, and
        // so do continuation lines.
        FixUpCase{"UnreadableType", "From: a@x\r\nContent-Type: html\r\n\r\n<p>hi</p>\r\n",
                  "From: a@x\r\n" + kReplacement + "\r\n\r\n<p>hi</p>\r\n"},
        FixUpCase{"UnreadableTypeWithContinuation",
                  "From a@x Mon\r\nX: 1\r\nContent-Type: html;\r\n\tcharset=koi8-r\r\n\r\nhi",
                  "From a@x Mon\r\nX: 1\r\n" + kReplacement + "\r\n\tcharset=koi8-r\r\n\r\nhi"},
        FixUpCase{"EmptyValue", "X: 1\r\nContent-Type:\r\n\r\nhi",
                  "X: 1\r\n" + kReplacement + "\r\n\r\nhi"},
        FixUpCase{"ByteOrderMarkFirst",
                  "\xEF\xBB\xBF"
                  "Content-Type: htm\r\n\r\nhi",
                  "\xEF\xBB\xBF" + kReplacement + "\r\n\r\nhi"},
        FixUpCase{"UnreadableTypeWithTextDeclaredLater",
                  "X: 1\r\nContent-Type: html\r\n\r\nContent-Type: text/plain\r\n",
                  {}}),
    [](const ::testing::TestParamInfo<FixUpCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vp
