// The options every command of vellumport-cli shares: --version, --quiet, --verbose, --json
// errors, --log, and the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "cli_runner.h"

namespace vp::test {
namespace {

// An ASSERT in a void helper returns only from the helper, so the calling test carries on after a
// failed write.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A mailbox of three messages whose first (an empty block before the first separator)
// cannot be saved: the run has an error, per-message lines and other log lines.
QString BrokenMailbox(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("broken.mbox"));
    // The leading line feed makes an empty block before the first separator, so the file counts
    // three messages: [1/3] is the empty one and cannot be saved, and the other two can.
    Write(path,
          "\nFrom a Mon Jan  5 10:00:00 2009\nSubject: one\n\nBody.\n"
          "\nFrom b Mon Jan  5 10:00:00 2009\nSubject: two\n\nBody.\n");
    return path;
}

QJsonObject OneJsonObject(const QByteArray& bytes) {
    // Exactly one line feed: the whole JSON error report is one line ending in a newline.
    EXPECT_EQ(bytes.count('\n'), 1) << bytes.toStdString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.toStdString();
    EXPECT_TRUE(document.isObject()) << bytes.toStdString();
    return document.object();
}

TEST(OutputOptions, VersionAndHelp) {
    const CliRun version = RunCli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // VP_VERSION is a string macro pasted into the literal, so the output must match the built
    // version exactly.
    EXPECT_EQ(version.out, QByteArray("vellumport-cli " VP_VERSION "\n"));
    EXPECT_TRUE(version.err.isEmpty());

    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // Also requires the exit status table, including status 3 for convert and migrate.
    for (const char* word : {"--quiet", "--verbose", "--json", "--version", "Exit status:",
                             "  3  convert, migrate: some messages were not saved"}) {
        EXPECT_TRUE(help.out.contains(word)) << word;
    }
}

TEST(OutputOptions, VerbosityChoosesTheLinesOnStandardError) {
    QTemporaryDir dir;
    const QString mailbox = BrokenMailbox(dir);
    struct Case {
        const char* name;
        QStringList options;
        bool processing;  // a log line that is neither an error nor per message
        bool saving;      // the per-message lines
    };
    const Case cases[] = {
        {"default", {}, true, false},
        {"verbose", {QStringLiteral("--verbose")}, true, true},
        {"verbose before the command", {QStringLiteral("-v")}, true, true},
        {"quiet", {QStringLiteral("--quiet")}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own: runs in the same second would name the same dated folder.
        const QString target = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(target));
        const QStringList convert = {QStringLiteral("convert"), QStringLiteral("--new"), target,
                                     mailbox};
        // Only the -v case puts the option before the command word. This checks that the option is
        // accepted on either side of it.
        const bool before = c.options.value(0) == QStringLiteral("-v");
        const CliRun run = RunCli(before ? c.options + convert : convert + c.options);
        // Status 3 at every verbosity: the first message of the broken mailbox is not saved.
        EXPECT_EQ(run.exitCode, 3);
        const QString err = QString::fromUtf8(run.err);
        // contains matches literally, so the backslash before [1/3] is part of the expected log
        // text.
        EXPECT_TRUE(err.contains(QStringLiteral("Message not saved: broken.mbox\\[1/3]: ")))
            << run.err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("1 message not saved.")));
        EXPECT_EQ(err.contains(QStringLiteral("Processing folder: broken.mbox")), c.processing);
        EXPECT_EQ(err.contains(QStringLiteral("  is saving....")), c.saving);
        // RunCli's standard error is not a terminal, so no carriage-return progress updates may
        // appear.
        EXPECT_FALSE(err.contains(u'\r')) << "no progress line off a terminal";
        // The last line on standard output is the path of the new database.
        EXPECT_TRUE(QString::fromUtf8(run.out).trimmed().endsWith(QStringLiteral("Output.nsf")));
    }
    // --quiet together with -v is a usage error, status 2.
    EXPECT_EQ(RunCli({QStringLiteral("list"), QStringLiteral("--quiet"), QStringLiteral("-v"),
                      mailbox})
                  .exitCode,
              2);
}

TEST(OutputOptions, JsonErrorsAreOneObject) {
    QTemporaryDir dir;
    const QString mailbox = BrokenMailbox(dir);
    const QString missing = dir.filePath(QStringLiteral("gone.mbox"));
    struct Case {
        const char* name;
        QStringList args;
        int status;
        // Only a prefix of the first error, checked with startsWith.
        QString firstError;
    };
    const Case cases[] = {
        {"messages not saved",
         {QStringLiteral("convert"), QStringLiteral("--json"), QStringLiteral("--new"), dir.path(),
          mailbox},
         3,
         QStringLiteral("Message not saved: broken.mbox\\[1/3]: ")},
        {"a file that is not there",
         {QStringLiteral("scan"), QStringLiteral("--json"), missing},
         1,
         QStringLiteral("cannot open ") + missing},
        {"wrong usage",
         {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--bogus"), mailbox},
         2,
         QStringLiteral("list: unknown option '--bogus'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.status);
        const QJsonObject object = OneJsonObject(run.err);
        // The "command" field must be the command word, the first argument.
        EXPECT_EQ(object.value(QStringLiteral("command")).toString(), c.args.first());
        // Read with a default of -1, so a missing status cannot pass as 0.
        EXPECT_EQ(object.value(QStringLiteral("status")).toInt(-1), c.status);
        const QJsonArray errors = object.value(QStringLiteral("errors")).toArray();
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.first().toString().startsWith(c.firstError))
            << errors.first().toString().toStdString();
    }

    // A run without errors writes nothing to standard error.
    const CliRun clean =
        RunCli({QStringLiteral("list"), QStringLiteral("--json"), Fixture("jobs/Inbox.mbox")});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_TRUE(clean.err.isEmpty()) << clean.err.toStdString();
}

// --quiet empties standard error, but the --log file still receives every line, per-message lines
// included.
TEST(OutputOptions, ConvertSavesTheWholeLogWhateverItPrints) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("run.txt"));
    const CliRun run = RunCli({QStringLiteral("convert"), QStringLiteral("--quiet"),
                               QStringLiteral("--new"), dir.path(), QStringLiteral("--log"), log,
                               Fixture("save/inbox.mbox")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The log is decoded as UTF-16 in host byte order with lines ending in CR LF. Halving the size
    // drops a stray odd byte.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                            bytes.size() / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("File generated by Quillborough Vellumport")));
    // inbox.mbox holds three messages, so there are three saving lines even though the run was
    // quiet.
    EXPECT_EQ(text.count(QStringLiteral("  is saving....\r\n")), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Saving process completed, destination folder")));

    // --log given last with no path after it is a usage error, status 2.
    EXPECT_EQ(RunCli({QStringLiteral("convert"), QStringLiteral("--new"), dir.path(),
                      Fixture("save/inbox.mbox"), QStringLiteral("--log")})
                  .exitCode,
              2);
}

// Runs vellumport-cli with its standard error on a pseudo-terminal and returns what the
// terminal received.
QByteArray RunOnTerminal(const QStringList& args) {
    int master = -1;
    int slave = -1;
    // Opens a pseudo-terminal pair: the child writes to the slave end and the test reads from the
    // master end.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    QProcess process;
    // Runs in the child after fork and before exec, so only standard error goes to the terminal
    // and standard output stays with QProcess.
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"), args);
    EXPECT_TRUE(process.waitForFinished(TestWaitMs(60000)));
    EXPECT_EQ(process.exitCode(), 0);
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The master is read only after the child has ended and the parent's slave copy is closed.
    // With O_NONBLOCK set, a drained buffer or a closed slave makes read return at most 0, which
    // ends the loop.
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        received.append(buffer, n);
    }
    ::close(master);
    return received;
}

TEST(OutputOptions, ProgressLineOnlyOnATerminal) {
    const QString mailbox = Fixture("jobs/Inbox.mbox");
    const QByteArray shown = RunOnTerminal({QStringLiteral("list"), mailbox});
    // "\r\x1b[K" returns to the start of the line and erases it, so each progress update
    // overwrites the one before.
    EXPECT_TRUE(shown.contains("\r\x1b[KScanning Inbox.mbox: 100%")) << shown.toStdString();
    const QByteArray last = "\r\x1b[KListing Inbox.mbox: 3/3 messages";
    // The last "3/3" update, after which only the final status may follow.
    const qsizetype at = shown.lastIndexOf(last);
    ASSERT_GE(at, 0) << shown.toStdString();
    // The line is cleared before the final status is written.
    EXPECT_EQ(shown.mid(at + last.size()),
              QByteArray("\r\x1b[KListed 3 messages of ") + mailbox.toUtf8() + QByteArray(".\r\n"))
        << shown.toStdString();

    // With -q nothing reaches the terminal at all, neither progress nor the final status.
    const QByteArray quiet = RunOnTerminal({QStringLiteral("list"), QStringLiteral("-q"), mailbox});
    EXPECT_TRUE(quiet.isEmpty()) << quiet.toStdString();
}

}  // namespace
}  // namespace vp::test
