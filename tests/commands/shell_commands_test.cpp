/*
 * Drives the help and close commands against a job host and a desktop that only record what they
 * are asked, so each test can check log lines, opened links and quit codes in one shared journal.
 * The fixture makes a workspace folder inside a temporary directory and sends every host log event
 * into the same journal as the desktop calls, so their relative order can be checked. A last test
 * checks that the build placed a compiled help file beside the program, and skips when the build
 * leaves it out.
 */
#include "commands/shell_commands.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "recording_job_host.h"

namespace vp {
namespace {

// Records what the commands asked of the desktop, in order, into a shared journal.
struct RecordingShell : ShellServices {
    explicit RecordingShell(QStringList& j) : journal(j) {}
    void OpenUrl(const QUrl& url) override { journal.append(QStringLiteral("open ") + url.toString()); }
    // Returns whatever a test stores in chosen, which stays empty here because no test sets it.
    QString ChooseSaveFile(SaveFileKind) override { return chosen; }
    void SetWaitCursor(bool on) override { journal.append(on ? QStringLiteral("wait") : QStringLiteral("arrow")); }
    void Quit(int code) override { journal.append(QStringLiteral("quit %1").arg(code)); }
    QStringList& journal;
    QString chosen;
};

class ShellCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets tests append file names straight onto tempFolder, as the close
        // test does with Tmp1.mht.
        host.tempFolder = dir.filePath(QStringLiteral("ws")) + QLatin1Char('/');
        QDir().mkpath(host.tempFolder);
        // Prefixing host log text with "log " keeps it apart from the desktop entries in the
        // journal.
        host.onSend = [this](const test::RecordingJobHost::Event& e) {
            journal.append(QStringLiteral("log ") + e.text);
        };
    }
    QTemporaryDir dir;
    RunningFlag flag;
    // The host holds the flag by reference, so flag must be declared before host, just as journal
    // must precede shell.
    test::RecordingJobHost host{flag};
    QStringList journal;
    RecordingShell shell{journal};
};

TEST_F(ShellCommandsTest, HelpOpensTheFileBesideTheProgramOrSaysItIsMissing) {
    // The temporary directory has no help file yet, so a notice is raised and nothing is opened.
    OpenHelp(dir.path(), host, shell);
    EXPECT_EQ(host.notices, QStringList{QStringLiteral(
                                "Quillborough Vellumport help file not found, please re-install the software. ")});
    EXPECT_TRUE(journal.isEmpty());

    QFile help(dir.filePath(QStringLiteral("Quillborough Vellumport.chm")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    flag.Set(1);  // help works while a job runs
    OpenHelp(dir.path(), host, shell);
    // The count stays at one, so a found help file raises no further notice.
    EXPECT_EQ(host.notices.size(), 1);
    EXPECT_EQ(journal, QStringList{QStringLiteral("open ") + QUrl::fromLocalFile(help.fileName()).toString()});
}

TEST_F(ShellCommandsTest, CloseIsRefusedWhileAJobRunsAndWhenAnsweredNo) {
    MailboxSources sources;
    // A single default entry lets the test confirm that a refused close leaves the sources
    // untouched.
    sources.mailboxEntries.emplace_back();
    flag.Set(1);
    EXPECT_FALSE(CloseApplication(host, sources, shell, QStringLiteral("file:///page.html")));
    EXPECT_EQ(host.notices, QStringList{QStringLiteral("Please stop the running process to close the application.")});

    flag.Set(0);
    // The queued No answers the confirmation question, which stops the close before any cleanup.
    host.answers.push_back(NoticeAnswer::No);
    EXPECT_FALSE(CloseApplication(host, sources, shell, QStringLiteral("file:///page.html")));
    EXPECT_EQ(host.notices.last(), QStringLiteral("Do you want to close the application?"));
    EXPECT_TRUE(journal.isEmpty());  // no log line, no page, no quit
    EXPECT_EQ(sources.mailboxEntries.size(), 1u);
}

TEST_F(ShellCommandsTest, CloseReleasesEverythingThenLogsOpensThePageAndQuits) {
    QFile source(dir.filePath(QStringLiteral("in.mbox")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("From a\nSubject: x\n\nbody\n");
    source.close();
    MailboxSources sources;
    MailboxEntry entry;
    entry.scanner = std::make_unique<CMailboxFile>();
    ASSERT_TRUE(entry.scanner->OpenSource(source.fileName()));
    sources.mailboxEntries.push_back(std::move(entry));
    sources.currentScanner = sources.mailboxEntries.front().scanner.get();
    // A scratch file and a subfolder fill the workspace so the test can see it emptied.
    QFile scratch(host.tempFolder + QStringLiteral("Tmp1.mht"));
    ASSERT_TRUE(scratch.open(QIODevice::WriteOnly));
    scratch.close();
    QDir().mkpath(host.tempFolder + QStringLiteral("sub"));

    bool workspaceEmptyAtLog = false;
    // Recording the state when the log line is sent proves that files and mailboxes are released
    // before logging.
    host.onSend = [&](const test::RecordingJobHost::Event& e) {
        workspaceEmptyAtLog = QDir(host.tempFolder).isEmpty() && sources.mailboxEntries.empty();
        journal.append(QStringLiteral("log ") + e.text);
    };
    EXPECT_TRUE(CloseApplication(host, sources, shell, QStringLiteral("file:///opt/page.html")));
    EXPECT_EQ(journal, (QStringList{QStringLiteral("log Application has been closed."),
                                    QStringLiteral("open file:///opt/page.html"), QStringLiteral("quit 16")}));
    EXPECT_TRUE(workspaceEmptyAtLog);
    EXPECT_EQ(sources.currentScanner, nullptr);
    // Only the contents are removed; the workspace folder itself remains.
    EXPECT_TRUE(QDir(host.tempFolder).exists());

    journal.clear();
    // With no queued answer, as in the first call, the confirmation does not block the close.
    host.answers.clear();
    EXPECT_TRUE(CloseApplication(host, sources, shell, QString()));  // an empty page opens nothing
    EXPECT_EQ(journal, (QStringList{QStringLiteral("log Application has been closed."), QStringLiteral("quit 16")}));
}

}  // namespace
}  // namespace vp

namespace vp {
namespace {

TEST(HelpFile, IsBuiltBesideTheProgram) {
    // The build defines VP_HELP_FILE_BUILT as zero when the help file is not produced.
    if (!VP_HELP_FILE_BUILT) {
        GTEST_SKIP() << "the help file is built with the window, which this build leaves out";
    }
    QFile help(QStringLiteral(VP_BIN_DIR "/Quillborough Vellumport.chm"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly)) << "the build compiles docs/guide with chmcmd";
    EXPECT_EQ(help.read(4), QByteArrayLiteral("ITSF"));  // the compiled help signature
    // A size above 4000 bytes shows the file holds more than a bare header.
    EXPECT_GT(help.size(), 4000);
}

}  // namespace
}  // namespace vp
