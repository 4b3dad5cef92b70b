#include "platform/notes/nsf_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

TEST(SafeAttachmentFileName, ReducesMailNamesToSafeFileNames) {
    const QString longBase(300, u'n');
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("C:\\Users\\ann\\evil.exe"), QStringLiteral("evil.exe")},
        {QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("dir/"), QStringLiteral("attachment")},
        {QString(), QStringLiteral("attachment")},
        {QStringLiteral("  spaced  "), QStringLiteral("spaced")},
        {QStringLiteral("a\x01"
                        "b\nc:d*e?.txt"),
         QStringLiteral("a_b_c_d_e_.txt")},
        {QStringLiteral("Grüße.doc"), QStringLiteral("Grüße.doc")},
        {longBase + QStringLiteral(".docx"), QString(195, u'n') + QStringLiteral(".docx")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeAttachmentFileName(c.in), c.out) << c.in.toStdString();
    }
    // Multi-byte characters are cut whole.
    const QString wide = SafeAttachmentFileName(QString(150, QChar(0x00e9)));
    EXPECT_LE(wide.toUtf8().size(), 200);
    EXPECT_TRUE(wide.isValidUtf16());
}

using ExtractTest = NsfStoreTest;

TEST_F(ExtractTest, NeverReplacesOrFollowsWhatIsThere) {
    LNDatabase database = NewDatabase();
    const QString source = PathOf(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source));
    WriteFile(source + QStringLiteral("/a.txt"), QByteArrayLiteral("one"));
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    ASSERT_EQ(document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "", true),
              kNsfOk);
    ASSERT_EQ(
        document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "../../a.txt", true),
        kNsfOk);
    ASSERT_EQ(document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "victim", true),
              kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);

    const QString out = PathOf(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    WriteFile(out + QStringLiteral("/a.txt"), QByteArrayLiteral("already here"));
    const QString target = PathOf(QStringLiteral("target"));
    WriteFile(target, QByteArrayLiteral("keep"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(out + QStringLiteral("/victim")).constData()),
              0);

    NsfReader reader;
    ASSERT_EQ(reader.Open(PathOf(QStringLiteral("Output.nsf"))), kNsfOk);
    QStringList written;
    ASSERT_EQ(reader.ExtractAttachments(document.GetNoteID(), out, &written), kNsfOk);
    EXPECT_EQ(written,
              (QStringList{out + QStringLiteral("/a (2).txt"), out + QStringLiteral("/a (3).txt"),
                           out + QStringLiteral("/victim (2)")}));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/a.txt")), QByteArrayLiteral("already here"));
    EXPECT_EQ(ReadAll(target), QByteArrayLiteral("keep"));
    for (const QString& path : written) {
        EXPECT_EQ(ReadAll(path), QByteArrayLiteral("one"));
    }
    EXPECT_EQ(reader.ExtractAttachments(999999, out, &written), kNsfNoteNotFound);
}

}  // namespace
}  // namespace vp::test
