#include "reader/content_type_fix_up.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

const QByteArray kReplacement =
    QByteArrayLiteral("Content-Type: text/html; charset=\"ISO-8859-1\"");

struct FixUpCase {
    const char* name;
    QByteArray input;
    QByteArray expected;  // empty: the input comes back unchanged
};

class FixUpContentTypeTest : public ::testing::TestWithParam<FixUpCase> {};

TEST_P(FixUpContentTypeTest, RewritesOnlyWhenNoTextTypeIsDeclared) {
    const FixUpCase& c = GetParam();
    const QByteArray expected = c.expected.isEmpty() ? c.input : c.expected;
    EXPECT_EQ(FixUpContentType(c.input), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixUpContentTypeTest,
    ::testing::Values(
        FixUpCase{"PlainTextHeader",
                  "From: a@x\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nhi\r\n",
                  {}},
        FixUpCase{"HtmlWithoutBlank", "From: a@x\r\nContent-Type:text/html\r\n\r\n<p>\r\n", {}},
        FixUpCase{"MixedWithTextPart",
                  "From: a@x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                  "Content-Type: text/plain\r\n\r\nhi\r\n--b\r\nContent-Type: application/pdf"
                  "\r\n\r\n%PDF\r\n--b--\r\n",
                  {}},
        FixUpCase{"MixedWithoutTextPart",
                  "From: a@x\r\nContent-Type: multipart/mixed;\r\n\tboundary=b\r\n\r\n--b\r\n"
                  "Content-Type: image/jpeg\r\n\r\nJPG\r\n--b\r\n"
                  "Content-Type: application/zip\r\n\r\nPK\r\n--b--\r\n",
                  "From: a@x\r\n" + kReplacement +
                      "\n\tboundary=b\r\n\r\n--b\r\nContent-Type: image/jpeg\r\n\r\nJPG\r\n--b\r\n"
                      "Content-Type: application/zip\r\n\r\nPK\r\n--b--\r\n"},
        FixUpCase{"TwoBlanksDoNotCount", "X: 1\r\nContent-Type:  text/plain\r\n\r\nhi",
                  "X: 1\r\n" + kReplacement + "\n\r\nhi"},
        FixUpCase{"CapitalsDoNotCount", "X: 1\r\nContent-Type: TEXT/HTML\r\n\r\nhi",
                  "X: 1\r\n" + kReplacement + "\n\r\nhi"},
        FixUpCase{"ValueRunningPastTheEndDoesNotMatch",
                  "X: 1\r\nContent-Type: image/png\r\nY\r\nContent-Type: text/pla",
                  "X: 1\r\n" + kReplacement + "\nY\r\nContent-Type: text/pla"},
        FixUpCase{"MarkerInTheLastBytesIsIgnored", "X: 1\r\nContent-Type:", {}},
        FixUpCase{
            "FirstLineWithoutCarriageReturnStays", "X: 1\r\nContent-Type: image/png\nbody\n", {}},
        // Without any "\r\nContent-Type:" line there is no header line to replace.
        FixUpCase{"LineFeedOnlyMessageStays", "From: a@x\nContent-Type: image/png\n\nbody\n", {}},
        FixUpCase{"NoContentTypeStays", "From: a@x\r\nSubject: s\r\n\r\nbody\r\n", {}},
        FixUpCase{"EmptyStays", "", {}}),
    [](const ::testing::TestParamInfo<FixUpCase>& param) { return std::string(param.param.name); });

TEST(FixUpContentType, LengthIsOldPlusReplacementMinusRemovedStretch) {
    const QByteArray input = "A\r\nContent-Type: image/gif; name=x.gif\r\n\r\nGIF";
    const QByteArray output = FixUpContentType(input);
    const qsizetype removed = QByteArray("Content-Type: image/gif; name=x.gif\r").size();
    EXPECT_EQ(output.size(), input.size() + kReplacement.size() - removed);
    EXPECT_EQ(output, "A\r\n" + kReplacement + "\n\r\nGIF");
}

}  // namespace
}  // namespace vp
