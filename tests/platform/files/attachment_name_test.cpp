// One table for every name made from an attachment name: the final component the document
// keeps, the file an .imm reference names, and the file name a writer creates.
#include "platform/files/attachment_name.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(AttachmentNameTest, EveryRuleOnTheSameNames) {
    const QString longBase(300, u'n');
    struct Case {
        QString input;
        QString finalComponent;
        QString immFile;
        QString safeFile;
    };
    const Case cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf"), QStringLiteral("report.pdf"),
         QStringLiteral("report.pdf")},
        // Dashes lead only .imm references; other names keep them.
        {QStringLiteral("--12-report.pdf"), QStringLiteral("--12-report.pdf"),
         QStringLiteral("12-report.pdf"), QStringLiteral("--12-report.pdf")},
        {QStringLiteral("--C:\\Store\\photo.jpg"), QStringLiteral("photo.jpg"),
         QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        // The cut comes before the dashes go: a dash after a folder goes too.
        {QStringLiteral("C:\\Mail\\..\\-x.doc"), QStringLiteral("-x.doc"), QStringLiteral("x.doc"),
         QStringLiteral("-x.doc")},
        {QStringLiteral("store/-plain.txt"), QStringLiteral("-plain.txt"),
         QStringLiteral("plain.txt"), QStringLiteral("-plain.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd"), QStringLiteral("passwd"),
         QStringLiteral("passwd")},
        // Never "." or "..", never hidden, never empty.
        {QStringLiteral(".."), QStringLiteral(".."), QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral(".bashrc"), QStringLiteral(".bashrc"), QStringLiteral(".bashrc"),
         QStringLiteral("_bashrc")},
        {QStringLiteral("dir/"), QString(), QString(), QStringLiteral("attachment")},
        {QString(), QString(), QString(), QStringLiteral("attachment")},
        {QStringLiteral("---"), QStringLiteral("---"), QString(), QStringLiteral("---")},
        {QStringLiteral("  spaced  "), QStringLiteral("  spaced  "), QStringLiteral("  spaced  "),
         QStringLiteral("spaced")},
        {QStringLiteral("a\x01"
                        "b\nc:d*e?.txt"),
         QStringLiteral("a\x01"
                        "b\nc:d*e?.txt"),
         QStringLiteral("a\x01"
                        "b\nc:d*e?.txt"),
         QStringLiteral("a_b_c_d_e_.txt")},
        {QStringLiteral("Grüße.doc"), QStringLiteral("Grüße.doc"), QStringLiteral("Grüße.doc"),
         QStringLiteral("Grüße.doc")},
        {longBase + QStringLiteral(".docx"), longBase + QStringLiteral(".docx"),
         longBase + QStringLiteral(".docx"), QString(195, u'n') + QStringLiteral(".docx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(AttachmentFinalComponent(c.input), c.finalComponent);
        EXPECT_EQ(ImmAttachmentFileName(c.input), c.immFile);
        EXPECT_EQ(SafeAttachmentFileName(c.input), c.safeFile);
    }
}

TEST(AttachmentNameTest, LongNamesAreCutWholeCharactersWithinTheLimit) {
    // Two-byte and four-byte characters: the cut never splits one.
    for (const QString& name :
         {QString(150, QChar(0x00e9)), QString(300, QChar(0x00e9)) + QStringLiteral(".txt"),
          QString::fromUcs4(U"\U0001F600").repeated(80)}) {
        const QString safe = SafeAttachmentFileName(name);
        SCOPED_TRACE(safe.toStdString());
        EXPECT_LE(safe.toUtf8().size(), kMaxAttachmentFileNameBytes);
        EXPECT_GT(safe.toUtf8().size(), kMaxAttachmentFileNameBytes - 4);
        EXPECT_TRUE(safe.isValidUtf16());
    }
    EXPECT_TRUE(SafeAttachmentFileName(QString(300, QChar(0x00e9)) + QStringLiteral(".txt"))
                    .endsWith(QStringLiteral(".txt")));
}

}  // namespace
}  // namespace vp
