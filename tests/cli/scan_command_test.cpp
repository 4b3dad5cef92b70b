/*
 * Tests vellumport-cli scan by running the real program on fixtures and on files made in a
 * temporary folder. The JSON form must be one line holding exactly path, format, offsets, count
 * and complete. The text form must list the same table. A file with no message start draws a
 * warning but still scans, and unreadable paths and wrong usage give statuses 1 and 2. ParseObject
 * and Offsets only build values for these comparisons.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_runner.h"

namespace vp::test {
namespace {

// Parse errors are reported but not fatal; unparsable output returns an empty object.
QJsonObject ParseObject(const QByteArray& out) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

// QJsonArray stores each qint64 as a double, which matches how the parsed output holds numbers.
QJsonArray Offsets(std::initializer_list<qint64> values) {
    QJsonArray array;
    for (const qint64 value : values) {
        array.append(value);
    }
    return array;
}

TEST(ScanCommand, JsonTableOfEachFormat) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mbox"));
    // Opening the file for writing creates it with zero bytes, and the temporary QFile closes it
    // when the statement ends.
    QFile(empty).open(QIODevice::WriteOnly);
    // An .IMM suffix in capitals is no container: the file is read as MBOX.
    const QString upper = dir.filePath(QStringLiteral("four.IMM"));
    ASSERT_TRUE(QFile::copy(Fixture("mailbox/four.imm"), upper));
    struct Case {
        QString path;
        const char* format;
        QJsonArray offsets;
        int count;
    };
    // Each table has count + 1 entries, the last being the end of the file. The capitalised copy
    // of four.imm shows this: read as one MBOX message, its table is just 0 and 367.
    const Case cases[] = {
        // Separators at the line feeds before "From "; ">From" is quoted, not one.
        {Fixture("mailbox/three.crlf.mbox"), "mbox", Offsets({0, 132, 227, 272}), 3},
        // Header after the second marker; the third walks back into the first message and
        // is held at the second entry; the fourth starts at its "From:" line.
        {Fixture("mailbox/four.imm"), "imm", Offsets({0, 108, 108, 239, 367}), 4},
        {upper, "mbox", Offsets({0, 367}), 1},
        {empty, "mbox", Offsets({0}), 0},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli({QStringLiteral("scan"), QStringLiteral("--json"), c.path});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.count('\n'), 1) << "one object on one line";
        const QJsonObject object = ParseObject(run.out);
        // Exactly five keys, so an added field fails the test as well.
        EXPECT_EQ(object.keys().size(), 5);
        EXPECT_EQ(object.value(QStringLiteral("path")).toString(), c.path);
        EXPECT_EQ(object.value(QStringLiteral("format")).toString(), QString::fromUtf8(c.format));
        EXPECT_EQ(object.value(QStringLiteral("offsets")).toArray(), c.offsets) << c.format;
        EXPECT_EQ(object.value(QStringLiteral("count")).toInt(-1), c.count);
        // complete must be the boolean true, not merely a truthy value.
        EXPECT_EQ(object.value(QStringLiteral("complete")), QJsonValue(true));
    }
}

TEST(ScanCommand, TextFormListsTableAndCount) {
    const CliRun run = RunCli({QStringLiteral("scan"), Fixture("mailbox/three.crlf.mbox")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = QString::fromUtf8(run.out);
    EXPECT_TRUE(text.contains(QStringLiteral("Format: mbox\n")));
    // In the text form each offset sits on its own line, indented by two spaces, after the entry
    // count.
    EXPECT_TRUE(text.contains(QStringLiteral("(4 entries):\n  0\n  132\n  227\n  272\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Messages: 3\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Scan: complete\n")));
}

// A file that does not look like a mailbox is still scanned, with a warning that names it;
// a mailbox gets none.
TEST(ScanCommand, WarnsAboutAFileThatIsNoMailbox) {
    QTemporaryDir dir;
    // One line in the style of a password file: no line in it begins a message.
    const QString text = dir.filePath(QStringLiteral("passwd"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("root:x:0:0:root:/root:/bin/bash\n");
    file.close();
    const CliRun run = RunCli({QStringLiteral("scan"), text});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The file name in the warning is in the local 8-bit encoding, the same bytes the program
    // prints.
    EXPECT_TRUE(run.err.contains("vellumport-cli: warning: " + QFile::encodeName(text) +
                                 " does not look like a mailbox (no line in it begins a message)"))
        << run.err.toStdString();
    const CliRun mailbox = RunCli({QStringLiteral("scan"), Fixture("mailbox/four.imm")});
    EXPECT_FALSE(mailbox.err.contains("warning")) << mailbox.err.toStdString();
}

TEST(ScanCommand, FailuresAndUsage) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.mbox"));
    // Both a missing file and a directory fail with status 1 and a single error line naming the
    // path, and nothing goes to standard output even with --json.
    for (const QString& path : {missing, dir.path()}) {
        const CliRun run = RunCli({QStringLiteral("scan"), QStringLiteral("--json"), path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(path.toUtf8())) << run.err.toStdString();
    }
    // The text form passes on the system's reason for the failure.
    EXPECT_TRUE(RunCli({QStringLiteral("scan"), missing}).err.contains("No such file"));

    // No file, an unknown option and two files are all usage errors, status 2.
    EXPECT_EQ(RunCli({QStringLiteral("scan")}).exitCode, 2);
    EXPECT_EQ(RunCli({QStringLiteral("scan"), QStringLiteral("--xml"), missing}).exitCode, 2);
    EXPECT_EQ(RunCli({QStringLiteral("scan"), missing, missing}).exitCode, 2);
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("vellumport-cli scan [--json] FILE"));
}

}  // namespace
}  // namespace vp::test
