// Scratch files and folders: private, fresh, never written or removed through a link.
#include "platform/files/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace vp {
namespace {

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode;
}

void WriteAll(int fd, const QByteArray& bytes) {
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    ASSERT_EQ(::close(fd), 0);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(ScratchFolderTest, IsPrivateWritesWithoutFollowingLinksAndIsRemoved) {
    QString path;
    QTemporaryDir parent;
    QTemporaryDir outside;
    ASSERT_TRUE(parent.isValid() && outside.isValid());
    const QString target = outside.filePath(QStringLiteral("victim"));
    {
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
    }
    {
        ScratchFolder scratch(parent.path(), QStringLiteral("vellumport-save-"));
        ASSERT_TRUE(scratch.IsValid()) << scratch.ErrorString().toStdString();
        path = scratch.Path();
        EXPECT_TRUE(path.startsWith(parent.path() + QStringLiteral("/vellumport-save-")))
            << path.toStdString();
        const mode_t mode = ModeOf(path);
        EXPECT_TRUE(S_ISDIR(mode));
        EXPECT_EQ(mode & 0777, 0700u);

        ScratchFolder second(parent.path(), QStringLiteral("vellumport-save-"));
        EXPECT_NE(second.Path(), path) << "every job gets a fresh folder";

        // A second creation of one name starts an empty file.
        WriteAll(scratch.CreateFile(QStringLiteral("temp1.eml")), "first, longer");
        WriteAll(scratch.CreateFile(QStringLiteral("temp1.eml")), "second");
        EXPECT_EQ(ReadAll(scratch.FilePath(QStringLiteral("temp1.eml"))), QByteArray("second"));
        EXPECT_EQ(ModeOf(scratch.FilePath(QStringLiteral("temp1.eml"))) & 0777, 0600u);

        // A link inside the folder is neither written through nor left as a link.
        const QString link = scratch.FilePath(QStringLiteral("a.txt"));
        ASSERT_TRUE(QFile::link(target, link));
        WriteAll(scratch.CreateFile(QStringLiteral("a.txt")), "evil");
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_EQ(ReadAll(link), QByteArray("evil"));

        // A sub-folder is a real private folder; a link in its place is refused.
        ASSERT_TRUE(scratch.CreateFolder(QStringLiteral("1")));
        EXPECT_EQ(ModeOf(scratch.FilePath(QStringLiteral("1"))) & 0777, 0700u);
        ASSERT_TRUE(QFile::link(outside.path(), scratch.FilePath(QStringLiteral("2"))));
        EXPECT_FALSE(scratch.CreateFolder(QStringLiteral("2")));

        QFile::link(target, scratch.FilePath(QStringLiteral("1/b.txt")));
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "the folder goes with the job";
    EXPECT_EQ(ReadAll(target), QByteArray("keep")) << "removal does not follow links";
    EXPECT_EQ(FilesIn(outside.path()), QStringList{QStringLiteral("victim")});
}

TEST(ScratchFolderTest, MissingParentIsReportedByName) {
    QTemporaryDir parent;
    const QString missing = parent.filePath(QStringLiteral("gone"));
    ScratchFolder scratch(missing, QStringLiteral("vellumport-save-"));
    EXPECT_FALSE(scratch.IsValid());
    EXPECT_TRUE(scratch.ErrorString().contains(missing)) << scratch.ErrorString().toStdString();
    EXPECT_LT(scratch.CreateFile(QStringLiteral("a.txt")), 0);
}

TEST(ScratchFileTest, CreatesFreshPrivateFilesAndFailsInAMissingFolder) {
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        QString path;
        const int fd = CreateScratchFile(dir.path(), QStringLiteral(".mht"), path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::close(fd), 0);
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Tmp[0-9A-F]{1,4}\\.mht$")).match(name).hasMatch())
            << name.toStdString();
        EXPECT_FALSE(names.contains(name));
        EXPECT_EQ(ModeOf(path) & 0777, 0600u);
        names.append(name);
    }
    EXPECT_EQ(FilesIn(dir.path()).size(), 20);
    QString path;
    EXPECT_LT(CreateScratchFile(dir.filePath(QStringLiteral("gone")), QStringLiteral(".mht"), path), 0);
}

TEST(MakeTempPathTest, NamesAreFreshAndLeaveNothingBehind) {
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        const QString path = MakeTempPath(dir.path(), QStringLiteral(".eml"));
        ASSERT_FALSE(path.isEmpty());
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Tmp[0-9A-F]{1,4}\\.eml$")).match(name).hasMatch())
            << name.toStdString();
        EXPECT_FALSE(names.contains(name));
        names.append(name);
        QFile file(path);  // taken: the next name must differ
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(FilesIn(dir.path()).size(), 20);  // no ".tmp" left over
}

}  // namespace
}  // namespace vp
