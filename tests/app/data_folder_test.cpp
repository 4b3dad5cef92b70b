#include "app/data_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vp {
namespace {

// An installed program reads its data from share/vellumport beside bin/; a program in a build
// tree, where no such folder is, reads it from its own folder.
TEST(DataFolder, InstalledTreeFirstThenBesideTheProgram) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/share/vellumport")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("build/bin")));
    // A file of that name is no data folder.
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("odd/bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("odd/share")));
    QFile stray(root.filePath(QStringLiteral("odd/share/vellumport")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));

    struct Case {
        const char* program;
        const char* expected;
    };
    const Case cases[] = {
        {"usr/bin", "usr/share/vellumport"},
        {"build/bin", "build/bin"},
        {"odd/bin", "odd/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(DataFolderOf(root.filePath(QString::fromUtf8(c.program))),
                  root.filePath(QString::fromUtf8(c.expected)));
    }
}

}  // namespace
}  // namespace vp
