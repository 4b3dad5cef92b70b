// The small parts of the save pipeline: HTML body pieces, log lines, names, the scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "nsfexport/html_body_pieces.h"
#include "nsfexport/save_log_lines.h"
#include "nsfexport/scratch_folder.h"

namespace vp {
namespace {

std::vector<qsizetype> PieceSizes(qsizetype characters) {
    const QByteArray data(characters * 2, 'x');
    std::vector<qsizetype> sizes;
    qsizetype covered = 0;
    for (QByteArrayView piece : HtmlBodyPieces(data)) {
        EXPECT_EQ(piece.data(), data.constData() + covered) << "pieces follow one another";
        covered += piece.size();
        sizes.push_back(piece.size());
    }
    EXPECT_EQ(covered, data.size());
    return sizes;
}

TEST(HtmlBodyPiecesTest, SplitsAtTheWholeLimitIntoPiecesOf32768Bytes) {
    struct Case {
        qsizetype characters;
        std::vector<qsizetype> sizes;
    };
    const Case cases[] = {
        {0, {}},
        {1, {2}},
        {32766, {65532}},
        {32767, {32768, 32766}},
        {32768, {32768, 32768}},
        {32769, {32768, 32768, 2}},
        {100000, {32768, 32768, 32768, 32768, 32768, 32768, 3392}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(PieceSizes(c.characters), c.sizes);
    }
}

TEST(SaveLogLinesTest, LinesHaveTheirFixedShapes) {
    EXPECT_EQ(MessageSavingLine(QStringLiteral("Inbox"), QStringLiteral("Hello"),
                                QStringLiteral("Ann"), 3, 10),
              QStringLiteral("Inbox\\Hello[Ann][3/10]  is saving...."));
    EXPECT_EQ(MessageSavingLine(QStringLiteral("a.mbox"), QString(), QString(), 1, 1),
              QStringLiteral("a.mbox\\[][1/1]  is saving...."));
    EXPECT_EQ(MessageNotSavedLine(QStringLiteral("Inbox"), QStringLiteral("Hi"), 2, 5,
                                  QStringLiteral("cannot read")),
              QStringLiteral("Message not saved: Inbox\\Hi[2/5]: cannot read"));
    EXPECT_EQ(MessagesNotSavedCountLine(1), QStringLiteral("1 message not saved."));
    EXPECT_EQ(MessagesNotSavedCountLine(12), QStringLiteral("12 messages not saved."));
}

TEST(ScratchFolderTest, IsPrivateWritesWithoutFollowingLinksAndIsRemoved) {
    QString path;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("victim"));
    {
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
    }
    {
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.IsValid()) << scratch.ErrorString().toStdString();
        path = scratch.Path();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        ScratchFolder second;
        EXPECT_NE(second.Path(), path) << "every job gets a fresh folder";

        ASSERT_TRUE(scratch.WriteFile(QStringLiteral("temp1.eml"), "first, longer"));
        ASSERT_TRUE(scratch.WriteFile(QStringLiteral("temp1.eml"), "second"));
        QFile eml(scratch.FilePath(QStringLiteral("temp1.eml")));
        ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
        EXPECT_EQ(eml.readAll(), QByteArray("second"));

        // A link inside the folder is neither written through nor left as a link.
        const QString link = scratch.FilePath(QStringLiteral("a.txt"));
        ASSERT_TRUE(QFile::link(target, link));
        EXPECT_FALSE(scratch.WriteFile(QStringLiteral("a.txt"), "evil"));
        ASSERT_TRUE(scratch.PrepareFile(QStringLiteral("a.txt")));
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        QFile::link(target, scratch.FilePath(QStringLiteral("b.txt")));
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "the folder goes with the job";
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep")) << "removal does not follow links";
}

}  // namespace
}  // namespace vp
