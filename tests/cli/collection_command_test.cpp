// vellumport-cli on folders of mail: scan FOLDER, convert FOLDER (new, into, resume), and
// list refusing a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

#include "cli_runner.h"
#include "mail_collections.h"

namespace vp::test {
namespace {

// Runs the built vellumport-cli against a temporary root named Mail, which SetUp fills with a
// Thunderbird tree, a maildir and a folder of .eml files; the scan output confirms these as the
// mbox, maildir and eml formats. scan is checked in its JSON and text forms. convert --new and
// then convert --into --resume are checked through StoreFolders, which reads folder sizes back
// with "nsf dump --json" and drops names that start with '(', so kFolders holds only the folders
// made from the tree. The last test checks that a folder without mailboxes stops convert and scan,
// and that list refuses a folder.
std::map<QString, qsizetype> StoreFolders(const QString& store) {
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), store});
    // EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a function that
    // returns a value; a failed dump then gives an empty map, and the caller's comparison fails.
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    std::map<QString, qsizetype> sizes;
    const QJsonObject root = QJsonDocument::fromJson(dump.out).object();
    for (const QJsonValue folder : root.value(QStringLiteral("folders")).toArray()) {
        const QString name = folder[QStringLiteral("name")].toString();
        // Names such as ($Trash) are left out here, so the ($Trash) folder is counted separately
        // in the test that needs it.
        if (!name.startsWith(u'(')) {
            sizes[name] = folder[QStringLiteral("documents")].toArray().size();
        }
    }
    return sizes;
}

// Each test gets a fresh temporary folder, with root set to <tmp>/Mail and the three mail
// collections built beneath it before the test body runs.
class CollectionCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("Mail"));
        ASSERT_TRUE(MakeThunderbirdTree(root + QLatin1String("/Local Folders")));
        ASSERT_TRUE(MakeMaildir(root + QLatin1String("/Maildir")));
        ASSERT_TRUE(MakeEmlFolder(root + QLatin1String("/Saved")));
    }
    QTemporaryDir dir;
    QString root;
};

// Expected documents per folder after converting root. Thunderbird levels are joined with
// backslashes, and the ".sbd" folders do not appear in the names. Maildir is 2 here while scan
// reports 3 for it, because its third message goes to ($Trash), which StoreFolders leaves out.
const std::map<QString, qsizetype> kFolders = {
    {QStringLiteral("Local Folders\\Archive\\2019.mbox"), 1},
    {QStringLiteral("Local Folders\\Inbox"), 2},
    {QStringLiteral("Local Folders\\Inbox\\Work"), 1},
    {QStringLiteral("Local Folders\\Inbox\\Work\\Clients"), 3},
    {QStringLiteral("Local Folders\\Trash"), 0},
    {QStringLiteral("Maildir"), 2},  // its trashed message is in ($Trash)
    {QStringLiteral("Maildir\\Lists\\Qt\u00e4"), 1},
    {QStringLiteral("Maildir\\Sent"), 1},
    {QStringLiteral("Saved"), 2},
};

TEST_F(CollectionCommandTest, ScanPrintsTheMailboxesOfAFolder) {
    const CliRun run = RunCli({QStringLiteral("scan"), QStringLiteral("--json"), root});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(run.out).object();
    // QJsonObject::keys returns the keys sorted, so an alphabetical list is compared; an extra key
    // would also fail the check.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("mailboxes"), QStringLiteral("path"), QStringLiteral("skipped")}));
    EXPECT_EQ(object[QStringLiteral("path")].toString(), root);
    // Nine files under root are not mailboxes; the --verbose run below must report the same count
    // in its log.
    EXPECT_EQ(object[QStringLiteral("skipped")].toInt(), 9);
    const QJsonArray mailboxes = object[QStringLiteral("mailboxes")].toArray();
    ASSERT_EQ(mailboxes.size(), 9);
    // Index 2 expects the mailboxes in the same order as the keys of kFolders, where Local
    // Folders\Inbox\Work comes third.
    const QJsonObject work = mailboxes[2].toObject();
    EXPECT_EQ(work.keys(), (QStringList{QStringLiteral("count"), QStringLiteral("folder"), QStringLiteral("format"), QStringLiteral("path")}));
    EXPECT_EQ(work[QStringLiteral("folder")].toString(),
              QStringLiteral("Local Folders\\Inbox\\Work"));
    // The path keeps the on-disk form Inbox.sbd/Work, while the folder name above uses backslashes
    // and drops ".sbd".
    EXPECT_EQ(work[QStringLiteral("path")].toString(), root + QLatin1String("/Local Folders/Inbox.sbd/Work"));
    EXPECT_EQ(work[QStringLiteral("format")].toString(), QStringLiteral("mbox"));
    EXPECT_EQ(work[QStringLiteral("count")].toInt(), 1);
    // Indexing std::map with operator[] inserts an empty pair for a folder the scan did not list,
    // so a missing folder fails the comparisons below.
    std::map<QString, std::pair<QString, int>> seen;
    for (const QJsonValue mailbox : mailboxes) {
        seen[mailbox[QStringLiteral("folder")].toString()] = {
            mailbox[QStringLiteral("format")].toString(), mailbox[QStringLiteral("count")].toInt()};
    }
    // The count is 3, not the 2 in kFolders, because the scan counts every message file, including
    // the one a conversion puts in ($Trash).
    EXPECT_EQ(seen[QStringLiteral("Maildir")], (std::pair<QString, int>{QStringLiteral("maildir"), 3}));
    EXPECT_EQ(seen[QStringLiteral("Saved")], (std::pair<QString, int>{QStringLiteral("eml"), 2}));
    // An empty mbox is still listed, with count 0.
    EXPECT_EQ(seen[QStringLiteral("Local Folders\\Trash")], (std::pair<QString, int>{QStringLiteral("mbox"), 0}));
    // Without --verbose, a successful JSON scan writes nothing to standard error.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // Text, and --verbose naming every file skipped.
    const CliRun text = RunCli({QStringLiteral("scan"), QStringLiteral("--verbose"), root});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QString out = QString::fromUtf8(text.out);
    // The text form starts with the folder and the mailbox count. Each mailbox line is indented
    // and tab-separated as folder, format, count and path. The last line gives the number of
    // skipped files.
    EXPECT_TRUE(out.startsWith(QStringLiteral("Folder: ") + root + QLatin1String("\nMailboxes (9):\n")));
    EXPECT_TRUE(out.contains(QStringLiteral("  Maildir\tmaildir\t3\t") + root + QLatin1String("/Maildir\n")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("Skipped: 9\n")));
    const QString log = QString::fromUtf8(text.err);
    // --verbose names each skipped file on standard error and then sums them up, using the same
    // count of 9 as the JSON form.
    EXPECT_TRUE(
        log.contains(QStringLiteral("Not a mailbox: ") + root + QLatin1String("/Local Folders/popstate.dat")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Skipped 9 files of %1 that are not mailboxes.").arg(root)));
}

TEST_F(CollectionCommandTest, ConvertAFolderAndResumeIt) {
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const CliRun created = RunCli({QStringLiteral("convert"), QStringLiteral("--new"), out, root});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // convert prints the path of the new database on standard output; trimmed() removes the line
    // end.
    const QString store = QString::fromUtf8(created.out).trimmed();
    EXPECT_EQ(StoreFolders(store), kFolders);
    // The maildir's marks: the files in new/ arrive unread, the one flagged "T" in ($Trash).
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), store});
    const QJsonObject contents = QJsonDocument::fromJson(dump.out).object();
    // Unread flags are counted over every document in the database, whatever its folder.
    int unread = 0;
    for (const QJsonValue document : contents[QStringLiteral("documents")].toArray()) {
        unread += document[QStringLiteral("unread")].toBool() ? 1 : 0;
    }
    EXPECT_EQ(unread, 2);  // "New one" and "List one"
    // Starting at -1 lets a missing ($Trash) folder fail differently from an empty one.
    qsizetype trashed = -1;
    for (const QJsonValue folder : contents[QStringLiteral("folders")].toArray()) {
        if (folder[QStringLiteral("name")].toString() == QStringLiteral("($Trash)")) {
            trashed = folder[QStringLiteral("documents")].toArray().size();
        }
    }
    EXPECT_EQ(trashed, 1);

    // A third message is added to Saved, so the resumed run has exactly one new message to save.
    ASSERT_TRUE(WriteTreeFile(root + QLatin1String("/Saved/c.eml"), TreeMessage("Third")));
    const CliRun resumed = RunCli({QStringLiteral("convert"), QStringLiteral("--into"), store,
                                   QStringLiteral("--resume"), root});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    // Only Saved grows from 2 to 3. Every other folder must keep its size, which shows that resume
    // skipped each message the database already held.
    std::map<QString, qsizetype> expected = kFolders;
    expected[QStringLiteral("Saved")] = 3;
    EXPECT_EQ(StoreFolders(store), expected);
    EXPECT_TRUE(QString::fromUtf8(resumed.err)
                    .contains(QStringLiteral(
                        "Skipped 2 messages of Saved that the database already holds.")))
        << resumed.err.toStdString();
}

TEST_F(CollectionCommandTest, FoldersThatCannotBeConvertedOrListed) {
    const QString empty = dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(WriteTreeFile(empty + QLatin1String("/a.jpg"), QByteArray("\xFF\xD8\xFF", 3)));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    // root alone could be converted, but empty has no mailbox, and the whole run is refused with
    // exit status 1.
    const CliRun converted =
        RunCli({QStringLiteral("convert"), QStringLiteral("--new"), out, root, empty});
    EXPECT_EQ(converted.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(converted.err)
                    .contains(QStringLiteral("No mailbox found in %1.").arg(empty)))
        << converted.err.toStdString();
    // out must stay empty even though root came first, so every source must be checked before a
    // database is made.
    EXPECT_TRUE(QDir(out).isEmpty()) << "nothing is made";

    const CliRun scanned = RunCli({QStringLiteral("scan"), QStringLiteral("--json"), empty});
    EXPECT_EQ(scanned.exitCode, 1);
    // In JSON mode the error goes to standard error as an object with an "errors" array, and
    // standard output stays empty.
    EXPECT_TRUE(scanned.out.isEmpty());
    const QJsonObject error = QJsonDocument::fromJson(scanned.err).object();
    EXPECT_EQ(error[QStringLiteral("errors")].toArray().first().toString(),
              QStringLiteral("No mailbox found in %1.").arg(empty))
        << scanned.err.toStdString();

    // list takes a mailbox, not a folder; the whole standard error is compared, including its line
    // end.
    const CliRun listed = RunCli({QStringLiteral("list"), root});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(listed.err),
              root + QStringLiteral(
                         " is a folder: list one of its mailboxes (scan FOLDER shows them).\n"));
}

}  // namespace
}  // namespace vp::test
