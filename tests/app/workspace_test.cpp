/*
 * Tests Workspace. TempFolder makes a 0700 TarnellMBOXTmp folder under a chosen base, or under a
 * per-user folder in the system temp when no base or the system temp itself is given. It returns
 * empty and sets LastError when the place is a link or a folder owned by another user. EmptyFolder
 * clears a folder without following links. Tests that set TMPDIR unset it again after the call.
 */
#include "app/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vp {
namespace {

// An ASSERT failure here returns from this helper only, not from the calling test.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

TEST(Workspace, TempFolderIsPrivateAndEndsWithSlash) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // A chosen base without a trailing '/' gets the folder name appended after one.
    const QString folder = Workspace::TempFolder(base.path());
    EXPECT_EQ(folder, base.path() + QStringLiteral("/TarnellMBOXTmp/"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The 0777 mask keeps only the permission bits; 0700 means only the owner may enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asking again finds the same folder.
    EXPECT_EQ(Workspace::TempFolder(base.path() + u'/'), folder);
}

TEST(Workspace, DefaultBaseIsPerUserFolderInSystemTemp) {
    QTemporaryDir tmp;
    // Points the system temp at a fresh folder, given with a trailing slash.
    qputenv("TMPDIR", QFile::encodeName(tmp.path() + u'/'));
    const QString folder = Workspace::TempFolder();
    // The system's temporary folder chosen in the dialog is no shared base: the same per-user
    // workspace, with or without the trailing '/'.
    const QString chosenSystem = Workspace::TempFolder(tmp.path() + u'/');
    const QString chosenSystemBare = Workspace::TempFolder(tmp.path());
    // Unset before the checks, so the ASSERT below cannot return with TMPDIR still set.
    qunsetenv("TMPDIR");
    EXPECT_EQ(chosenSystem, folder);
    EXPECT_EQ(chosenSystemBare, folder);
    // Choosing the system temp must not make a shared TarnellMBOXTmp directly inside it.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/TarnellMBOXTmp")));
    // The per-user folder is vellumport- followed by the effective uid; uid 1000 gives
    // vellumport-1000.
    const QString perUser = tmp.path() + QStringLiteral("/vellumport-") + QString::number(::geteuid());
    EXPECT_EQ(folder, perUser + QStringLiteral("/TarnellMBOXTmp/"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(perUser).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Workspace, RefusesWorkspaceThatIsALink) {
    QTemporaryDir base;
    QTemporaryDir victim;
    // A link named TarnellMBOXTmp points at another folder; TempFolder must refuse to use it.
    ASSERT_TRUE(QFile::link(victim.path(), base.path() + QStringLiteral("/TarnellMBOXTmp")));
    EXPECT_TRUE(Workspace::TempFolder(base.path()).isEmpty());
    EXPECT_FALSE(Workspace::LastError().isEmpty());
}

TEST(Workspace, RefusesPlantedPerUserBaseOfAnotherOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a folder owned by another user";
    }
    QTemporaryDir tmp;
    // When the test runs as root, vellumport-0 is the name of its own per-user folder.
    const QString perUser = tmp.path() + QStringLiteral("/vellumport-0");
    ASSERT_TRUE(QDir().mkdir(perUser));
    // The planted folder is handed to another uid, so it is no longer owned by the running user.
    ASSERT_EQ(::chown(QFile::encodeName(perUser).constData(), 65534, 65534), 0);
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = Workspace::TempFolder();
    qunsetenv("TMPDIR");
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_TRUE(Workspace::LastError().contains(QStringLiteral("another user")));
}

TEST(Workspace, EmptyFolderRemovesEverythingButKeepsFolderAndLinkTargets) {
    QTemporaryDir base;
    QTemporaryDir outside;
    const QString folder = Workspace::TempFolder(base.path());
    ASSERT_FALSE(folder.isEmpty());
    // What a crash leaves behind: files, nested folders, and links planted to elsewhere.
    WriteFile(folder + QStringLiteral("Tmp1.eml"), "x");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("sub/deeper")));
    WriteFile(folder + QStringLiteral("sub/deeper/Tmp2.mht"), "y");
    WriteFile(outside.path() + QStringLiteral("/keep.txt"), "precious");
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("dirlink")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/keep.txt"), folder + QStringLiteral("filelink")));

    // The test expects EmptyFolder to return 0 after clearing files, nested folders and links.
    EXPECT_EQ(Workspace::EmptyFolder(folder), 0);

    EXPECT_TRUE(QDir(folder).exists());
    // Hidden and System are included so that links, broken ones too, count as entries left over.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
    // The links were removed, but the file they pointed to is still there.
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/keep.txt")));
}

TEST(Workspace, EmptyFolderDoesNotFollowAFolderThatIsALink) {
    QTemporaryDir base;
    QTemporaryDir outside;
    WriteFile(outside.path() + QStringLiteral("/keep.txt"), "precious");
    const QString link = base.path() + QStringLiteral("/ws");
    ASSERT_TRUE(QFile::link(outside.path(), link));
    // The link is given with a trailing slash; the test requires that EmptyFolder does not descend
    // through it.
    Workspace::EmptyFolder(link + u'/');
    EXPECT_TRUE(QFile::exists(outside.path() + QStringLiteral("/keep.txt")));
}

TEST(Workspace, EmptyFolderOnMissingFolderDoesNothing) {
    // A missing path and an empty string both give 0.
    EXPECT_EQ(Workspace::EmptyFolder(QStringLiteral("/nonexistent/vellumport/ws/")), 0);
    EXPECT_EQ(Workspace::EmptyFolder(QString()), 0);
}

}  // namespace
}  // namespace vp
