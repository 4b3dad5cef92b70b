/*
 * Tests the save-dialog helpers as pure functions. AcceptSaveOptions checks the dialog entries
 * against the file system for the chosen mode and writes SaveOptions only when it accepts them.
 * SaveCommandRefusal picks the first refusal in a fixed order. OutputFolderName formats a
 * timestamp into a folder name.
 */
#include "nsfexport/save_options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vp {
namespace {

// Each case gives the dialog entries and whether AcceptSaveOptions accepts them. On acceptance it
// also gives the savePath, saveMode and saveHtmlBody it must write.
TEST(SaveOptionsTest, AcceptsExistingPathsOfTheSelectedModeOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString file = dir.filePath(QStringLiteral("mail.nsf"));
    // Creates an empty file, so the existing-database mode has a real file to accept.
    QFile(file).open(QIODevice::WriteOnly);
    const QString missing = dir.filePath(QStringLiteral("missing"));

    struct Case {
        const char* name;
        // As the cases use them: whether folder mode is chosen, the folder text, the database
        // text, and the HTML body flag. Only the text of the chosen mode is checked.
        SaveDialogEntries entries;
        bool accepted;
        QString savePath;
        int saveMode;
        int saveHtmlBody;
    };
    // Folder mode adds a trailing '/' unless one is there. Existing mode keeps the path as typed
    // and also accepts a folder. Text is not trimmed, so a trailing space names a path that does
    // not exist.
    const Case cases[] = {
        {"folder gets a trailing slash",
         {true, folder, QString(), false},
         true,
         folder + u'/',
         0,
         0},
        {"folder with slash kept",
         {true, folder + u'/', QString(), true},
         true,
         folder + u'/',
         0,
         1},
        {"empty folder box", {true, QString(), file, false}, false, {}, 0, 0},
        {"missing folder", {true, missing, file, false}, false, {}, 0, 0},
        {"untrimmed text is not trimmed", {true, folder + u' ', QString(), false}, false, {}, 0, 0},
        {"existing file as typed", {false, missing, file, true}, true, file, 1, 1},
        {"a folder passes existing mode", {false, QString(), folder, false}, true, folder, 1, 0},
        {"empty database box", {false, folder, QString(), false}, false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Options start at the sentinel values "before", 7 and 7, so a refusal can be seen to
        // leave them unchanged.
        SaveOptions options{QStringLiteral("before"), 7, 7};
        const QString message = AcceptSaveOptions(c.entries, options);
        if (c.accepted) {
            EXPECT_TRUE(message.isEmpty());
            EXPECT_EQ(options.savePath, c.savePath);
            EXPECT_EQ(options.saveMode, c.saveMode);
            EXPECT_EQ(options.saveHtmlBody, c.saveHtmlBody);
        } else {
            EXPECT_EQ(
                message,
                QStringLiteral("Please select valid folder path to continue the saving process."));
            EXPECT_EQ(options.savePath, QStringLiteral("before"));
            EXPECT_EQ(options.saveMode, 7);
            EXPECT_EQ(options.saveHtmlBody, 7);
        }
    }
}

// The running flag is checked first, then the second argument being 0, then the third. Only
// (false, 2, 1) gets an empty string, meaning no refusal.
TEST(SaveOptionsTest, SaveCommandChecksRunningThenTreeThenTicks) {
    EXPECT_EQ(SaveCommandRefusal(true, 0, 0),
              QStringLiteral("Please stop the running process to continue the process."));
    EXPECT_EQ(SaveCommandRefusal(false, 0, 0),
              QStringLiteral("Please select MBOx file(s) to continue the process."));
    EXPECT_EQ(SaveCommandRefusal(false, 2, 0), QStringLiteral("Please select folder(s) to save."));
    EXPECT_TRUE(SaveCommandRefusal(false, 2, 1).isEmpty());
}

// The parts are day, month, year, hour, minute and second, none padded with zeros: 3 April 2024 at
// 09:05:07 gives 3-4-2024-9-5-7.
TEST(SaveOptionsTest, OutputFolderNameHasNoLeadingZeros) {
    EXPECT_EQ(OutputFolderName(QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7))),
              QStringLiteral("VellumportConversion_3-4-2024-9-5-7"));
    EXPECT_EQ(OutputFolderName(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0))),
              QStringLiteral("VellumportConversion_1-1-2025-0-0-0"));
    EXPECT_EQ(OutputFolderName(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))),
              QStringLiteral("VellumportConversion_31-12-2026-23-59-58"));
}

}  // namespace
}  // namespace vp
