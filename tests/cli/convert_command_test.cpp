// vellumport-cli convert: mailbox files into a new or an existing Notes database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include "cli_runner.h"

namespace vp::test {
namespace {

// Drives vellumport-cli convert with mailbox files from the save/ fixture folder, through RunCli
// or, where a working directory must be set, through QProcess. The checks cover the store path
// printed on standard output, the log on standard error and, through FolderSizes, the documents
// per folder read back with "nsf dump". One store is followed from --new into --into. --resume is
// checked against the same source path, relative arguments must come out as an absolute store
// path, and each kind of failure is mapped to its exit status: 2 for usage, 1 for an input or
// folder that cannot be used, and 3 for a message not saved.
QString SaveFixturePath(const char* name) {
    return Fixture("save/") + QString::fromUtf8(name);
}

// A failed ASSERT here returns only from Write, not from the calling test; gtest still records the
// failure.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The number of documents per folder of a store, read back through "nsf dump --json".
std::map<QString, qsizetype> FolderSizes(const QString& store) {
    // Unlike the collection test's helper, this keeps every folder name, including those that
    // start with '('. Each call runs a separate dump, and a folder that is absent reads as 0
    // through operator[].
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), store});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    std::map<QString, qsizetype> sizes;
    const QJsonObject root = QJsonDocument::fromJson(dump.out).object();
    for (const QJsonValue folder : root.value(QStringLiteral("folders")).toArray()) {
        sizes[folder[QStringLiteral("name")].toString()] =
            folder[QStringLiteral("documents")].toArray().size();
    }
    return sizes;
}

// Each test gets its own empty temporary folder.
class ConvertCommandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

TEST_F(ConvertCommandTest, ConvertsIntoANewStoreAndThenIntoThatStore) {
    const CliRun created =
        RunCli({QStringLiteral("convert"), QStringLiteral("--verbose"), QStringLiteral("--new"),
                dir.path(), SaveFixturePath("inbox.mbox"), SaveFixturePath("archive.imm")});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // With --new, standard output holds the path of the database that was created.
    const QString store = QString::fromUtf8(created.out).trimmed();
    const QFileInfo info(store);
    EXPECT_TRUE(info.isFile()) << store.toStdString();
    EXPECT_EQ(info.fileName(), QStringLiteral("Output.nsf"));
    // The database is Output.nsf inside a VellumportConversion_ folder placed directly in dir.
    // Both sides go through canonicalPath, so a temporary path reached through a symbolic link
    // still compares equal.
    EXPECT_TRUE(info.dir().dirName().startsWith(QStringLiteral("VellumportConversion_")));
    EXPECT_EQ(QDir(info.dir().absolutePath() + QStringLiteral("/..")).canonicalPath(),
              QDir(dir.path()).canonicalPath());
    const QString log = QString::fromUtf8(created.err);
    // The bracket gives the message's number and its folder's total: 3 for inbox.mbox and 2 for
    // archive.imm. The lines are matched exactly, including the two spaces before "is saving".
    for (const char* line :
         {"Saving process started, saving email items in new NSF file.", "Creating NSF Database.",
          "Processing folder: inbox.mbox", "Processing folder: archive.imm",
          "inbox.mbox\\Plain hello[\"Ann Smith\" <ann@example.org>][1/3]  is saving....",
          "archive.imm\\Missing file[\"Grace\" <grace@example.org>][2/2]  is saving....",
          "Saving process completed, destination folder path is: "}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    }
    // No message of either fixture may fail.
    EXPECT_FALSE(log.contains(QStringLiteral("not saved")));
    // Each scan is told as a shell user needs it, not with the window's folder list.
    EXPECT_TRUE(
        log.contains(QStringLiteral("Scanned %1: 3 messages.").arg(SaveFixturePath("inbox.mbox"))));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Scanned %1: 2 messages.").arg(SaveFixturePath("archive.imm"))));
    // The scan summary must be written for the shell, without the window-oriented text.
    EXPECT_FALSE(log.contains(QStringLiteral("click on folder")));
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("inbox.mbox")], 3);
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("archive.imm")], 2);

    // --into without --resume appends, so inbox.mbox goes from 3 to 6 as all three messages are
    // saved a second time.
    const CliRun added = RunCli({QStringLiteral("convert"), QStringLiteral("--into"), store,
                                 QStringLiteral("--html-body"), SaveFixturePath("inbox.mbox")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // --into prints the path of the store it wrote into, which is the one given.
    EXPECT_EQ(QString::fromUtf8(added.out).trimmed(), store);
    EXPECT_TRUE(
        QString::fromUtf8(added.err).contains(QStringLiteral("Opening existing NSF Database.")));
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("inbox.mbox")], 6);
}

TEST_F(ConvertCommandTest, ResumeSkipsWhatTheDatabaseHoldsFromTheSameFile) {
    // The mbox is copied into dir so that both runs read it from the same path.
    const QString mbox = dir.filePath(QStringLiteral("inbox.mbox"));
    ASSERT_TRUE(QFile::copy(SaveFixturePath("inbox.mbox"), mbox));
    const CliRun created =
        RunCli({QStringLiteral("convert"), QStringLiteral("--new"), dir.path(), mbox});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QString store = QString::fromUtf8(created.out).trimmed();

    // inbox.mbox is already held, so 3 of its messages are skipped. archive.imm is new, so 0 are
    // skipped and both of its messages are saved.
    const CliRun resumed =
        RunCli({QStringLiteral("convert"), QStringLiteral("--into"), store,
                QStringLiteral("--resume"), mbox, SaveFixturePath("archive.imm")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    const QString log = QString::fromUtf8(resumed.err);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Skipped 3 messages of inbox.mbox that the database already holds.")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Skipped 0 messages of archive.imm that the database already holds.")))
        << log.toStdString();
    // inbox.mbox stays at 3, so nothing was duplicated.
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("inbox.mbox")], 3);
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("archive.imm")], 2);
}

TEST_F(ConvertCommandTest, RelativePathsNameTheFolderAfterTheFile) {
    QFile::copy(SaveFixturePath("inbox.mbox"), dir.filePath(QStringLiteral("relative.mbox")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // QProcess is used directly so the working directory can be dir, and the relative "out" and
    // "relative.mbox" resolve against it.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"),
                  {QStringLiteral("convert"), QStringLiteral("--new"), QStringLiteral("out"),
                   QStringLiteral("relative.mbox")});
    ASSERT_TRUE(process.waitForFinished(TestWaitMs(60000)));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString store = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Although the arguments were relative, the printed store path is absolute, and the folder is
    // named after the file name as given.
    EXPECT_TRUE(QFileInfo(store).isAbsolute()) << store.toStdString();
    EXPECT_TRUE(store.startsWith(dir.filePath(QStringLiteral("out/VellumportConversion_"))));
    EXPECT_EQ(FolderSizes(store)[QStringLiteral("relative.mbox")], 3);
}

TEST_F(ConvertCommandTest, ExitStatusNamesWhatWentWrong) {
    const QString notAStore = dir.filePath(QStringLiteral("notes.nsf"));
    // A file with an .nsf name that holds plain text; the last check requires it to be unchanged
    // after every case.
    Write(notAStore, "plain text");
    const QString broken = dir.filePath(QStringLiteral("broken.mbox"));
    // The leading newline makes an empty first block before the two messages. The expected "[1/3]"
    // shows that this block is counted as message 1 of 3 and is the one not saved.
    Write(broken,
          "\nFrom a Mon Jan  5 10:00:00 2009\nSubject: one\n\nBody.\n"
          "\nFrom b Mon Jan  5 10:00:00 2009\nSubject: two\n\nBody.\n");
    // This folder is never created.
    const QString missingFolder = dir.filePath(QStringLiteral("missing"));

    // A case gives the full argument list, the expected exit status and a substring that must
    // appear on standard error.
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString inErr;
    };
    const QString mbox = SaveFixturePath("inbox.mbox");
    const QString convert = QStringLiteral("convert");
    const QString newMode = QStringLiteral("--new");
    const QString into = QStringLiteral("--into");
    // Usage mistakes exit with 2, an input or destination that cannot be used exits with 1, and a
    // message that fails inside an otherwise good run exits with 3.
    const Case cases[] = {
        {"no mode", {convert, mbox}, 2, QStringLiteral("--new FOLDER or --into")},
        {"two modes",
         {convert, newMode, dir.path(), into, notAStore, mbox},
         2,
         QStringLiteral("one of --new and --into")},
        {"no file", {convert, newMode, dir.path()}, 2, QStringLiteral("at least one mailbox")},
        {"resume into a new database",
         {convert, newMode, dir.path(), QStringLiteral("--resume"), mbox},
         2,
         QStringLiteral("--resume goes with --into")},
        {"unknown option",
         {convert, QStringLiteral("--fast"), newMode, dir.path(), mbox},
         2,
         QStringLiteral("unknown option")},
        {"missing folder",
         {convert, newMode, missingFolder, mbox},
         1,
         QStringLiteral("Please select valid folder path to continue the saving process.")},
        {"missing source",
         {convert, newMode, dir.path(), dir.filePath(QStringLiteral("none.mbox"))},
         1,
         QStringLiteral("cannot open")},
        {"not a store",
         {convert, into, notAStore, mbox},
         1,
         QStringLiteral("Database not created")},
        {"a message not saved",
         {convert, newMode, dir.path(), broken},
         3,
         QStringLiteral("Message not saved: broken.mbox\\[1/3]: ")},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported inside this pass of the loop.
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.inErr)) << run.err.toStdString();
    }
    // The file survives both "two modes" and "not a store", which name it, unchanged.
    QFile file(notAStore);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("plain text"))
        << "a file that is no store stays as it was";
}

}  // namespace
}  // namespace vp::test
