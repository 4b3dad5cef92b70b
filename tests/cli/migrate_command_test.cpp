// vellumport-cli migrate: a plan of mailbox files, each row converted into a database of its
// own by a process of its own, several side by side; run again, it saves only what is missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "cli_runner.h"
#include "generated_mailbox.h"

namespace vp::test {
namespace {

// Tests vellumport-cli migrate, which reads a tab-separated plan with a source and a database on
// each row and converts each row in a child process, several at once under --jobs or one alone
// under --row. Each test starts from a temporary folder holding in/inbox.mbox and writes its plan
// there as plan.tsv. Results are read back through the JSON report (ReportRows), the per-row
// UTF-16 logs (ReadLog) and the databases themselves (FolderSizes, SubjectCounts and Contents).
// The tests cover refusing a bad plan before any row runs, per-row exit statuses, recovery after a
// row process is killed or the run is interrupted, equality with GNU parallel driving --row, and
// passing --gmail-labels to each row.
const QString kMigrate = QStringLiteral("migrate");

QString SaveFixturePath(const char* name) {
    return Fixture("save/") + QString::fromUtf8(name);
}

// Documents per folder of a database that holds any (the template's own folders are empty),
// read through "nsf dump --json".
QMap<QString, qsizetype> FolderSizes(const QString& database) {
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), database});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    QMap<QString, qsizetype> sizes;
    for (const QJsonValue folder :
         QJsonDocument::fromJson(dump.out).object().value(QStringLiteral("folders")).toArray()) {
        // Only folders with documents are kept, so the expected maps can list just the converted
        // mailboxes.
        if (const qsizetype size = folder[QStringLiteral("documents")].toArray().size(); size > 0) {
            sizes[folder[QStringLiteral("name")].toString()] = size;
        }
    }
    return sizes;
}

// The report's rows, by row number.
QMap<int, QJsonObject> ReportRows(const QByteArray& out) {
    // Keyed by the "row" field, so the order of rows in the report does not matter; a row that is
    // absent reads as an empty object through operator[].
    QMap<int, QJsonObject> rows;
    for (const QJsonValue row :
         QJsonDocument::fromJson(out).object().value(QStringLiteral("rows")).toArray()) {
        rows[row[QStringLiteral("row")].toInt()] = row.toObject();
    }
    return rows;
}

// A log file as the Log command writes it: UTF-16LE.
QString ReadLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // The bytes are read as char16_t in the host's byte order, which matches UTF-16LE on a
    // little-endian machine; an odd last byte is dropped by the division.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}

// An MBOX of two messages after an empty first block: that block is not saved.
const QByteArray kBrokenMbox =
    "\nFrom a Mon Jan  5 10:00:00 2009\nSubject: one\n\nBody.\n"
    "\nFrom b Mon Jan  5 10:00:00 2009\nSubject: two\n\nBody.\n";

class MigrateCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
        // The copy is the three-message fixture, which relative plan rows reach as in/inbox.mbox.
        ASSERT_TRUE(QFile::copy(SaveFixturePath("inbox.mbox"), Path("in/inbox.mbox")));
    }
    QString Path(const char* relative) const { return dir.filePath(QString::fromUtf8(relative)); }
    // Each call overwrites plan.tsv in dir, and the plan's relative paths start from that folder.
    QString WritePlan(const QByteArray& text) const {
        const QString plan = Path("plan.tsv");
        EXPECT_TRUE(WriteFile(plan, text));
        return plan;
    }
    QTemporaryDir dir;
};

TEST_F(MigrateCommandTest, ConvertsEveryRowAndASecondRunSavesNothingTwice) {
    // Comments, blank lines and a line end from Windows are not rows; relative paths start at
    // the plan's folder, and a database's missing folders are made.
    const QString plan =
        WritePlan("# first floor\n\nin/inbox.mbox\tout/ann.nsf\r\n" +
                  SaveFixturePath("archive.imm").toUtf8() + "\tout/deep/bob.nsf\n# end\n");
    const QString logs = Path("logs");
    // Both rows run at the same time under --jobs 2. The JSON report goes to standard output, and
    // each row's log is written into logs under its row number.
    const CliRun first = RunCli({kMigrate, plan, QStringLiteral("--jobs"), QStringLiteral("2"),
                                 QStringLiteral("--json"), QStringLiteral("--log-dir"), logs});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString() << first.out.toStdString();
    // A run in which every row completes writes nothing to standard error.
    EXPECT_TRUE(first.err.isEmpty()) << first.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(first.out).object();
    EXPECT_EQ(report.value(QStringLiteral("complete")), QJsonValue(true));
    const QMap<int, QJsonObject> rows = ReportRows(first.out);
    ASSERT_EQ(rows.size(), 2) << first.out.toStdString();
    // QJsonObject equality covers every key, so an extra field would fail. source and database are
    // reported absolute, resolved against the plan's folder, and error is null for a row that
    // completed.
    EXPECT_EQ(rows[0], (QJsonObject{{QStringLiteral("row"), 0},
                                    {QStringLiteral("source"), Path("in/inbox.mbox")},
                                    {QStringLiteral("database"), Path("out/ann.nsf")},
                                    {QStringLiteral("saved"), 3},
                                    {QStringLiteral("skipped"), 0},
                                    {QStringLiteral("notSaved"), 0},
                                    {QStringLiteral("complete"), true},
                                    {QStringLiteral("status"), 0},
                                    {QStringLiteral("error"), QJsonValue()}}));
    EXPECT_EQ(rows[1][QStringLiteral("source")].toString(), SaveFixturePath("archive.imm"));
    EXPECT_EQ(rows[1][QStringLiteral("database")].toString(), Path("out/deep/bob.nsf"));
    EXPECT_EQ(rows[1][QStringLiteral("saved")].toInt(), 2);
    EXPECT_EQ(FolderSizes(Path("out/ann.nsf")),
              (QMap<QString, qsizetype>{{QStringLiteral("inbox.mbox"), 3}}));
    EXPECT_EQ(FolderSizes(Path("out/deep/bob.nsf")),
              (QMap<QString, qsizetype>{{QStringLiteral("archive.imm"), 2}}));
    for (const char* log : {"logs/0.log", "logs/1.log"}) {
        EXPECT_TRUE(ReadLog(Path(log)).contains(QStringLiteral("Saving process completed"))) << log;
    }

    // One row at a time, the lines come in the order of the rows.
    const CliRun second = RunCli({kMigrate, plan, QStringLiteral("--jobs"), QStringLiteral("1")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, "Row 0 complete: 0 saved, 3 skipped, 0 not saved (" +
                              Path("in/inbox.mbox").toUtf8() + " -> " +
                              Path("out/ann.nsf").toUtf8() +
                              ")\nRow 1 complete: 0 saved, 2 skipped, 0 not saved (" +
                              SaveFixturePath("archive.imm").toUtf8() + " -> " +
                              Path("out/deep/bob.nsf").toUtf8() + ")\n");
    // The databases keep exactly the counts of the first run.
    EXPECT_EQ(FolderSizes(Path("out/ann.nsf")),
              (QMap<QString, qsizetype>{{QStringLiteral("inbox.mbox"), 3}}));
    EXPECT_EQ(FolderSizes(Path("out/deep/bob.nsf")),
              (QMap<QString, qsizetype>{{QStringLiteral("archive.imm"), 2}}));
}

TEST_F(MigrateCommandTest, RefusesABadPlanBeforeAnythingRuns) {
    // real is an empty folder and link points to it, for the case where two rows reach one
    // database through the link.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(Path("real"), Path("link")));
    struct Case {
        const char* name;
        QByteArray plan;
        QString inErr;
    };
    const Case cases[] = {
        {"no tab", "in/inbox.mbox out/a.nsf\n", QStringLiteral("plan.tsv, line 1: no tab")},
        {"empty database after comments", "# one\n\nin/inbox.mbox\tout/a.nsf\nin/inbox.mbox\t\n",
         QStringLiteral("plan.tsv, line 4: the database is empty")},
        {"empty source", "\tout/a.nsf\n", QStringLiteral("plan.tsv, line 1: the source is empty")},
        {"two tabs", "in/inbox.mbox\tout/a.nsf\textra\n",
         QStringLiteral("plan.tsv, line 1: more than one tab")},
        {"the same database by another path",
         "in/inbox.mbox\tout/x.nsf\nin/inbox.mbox\tout/y.nsf\nin/inbox.mbox\tout/sub/../x.nsf\n",
         QStringLiteral("Rows 0 and 2 write the same database ") + Path("out/x.nsf") + u'.'},
        {"the same database through a link",
         "in/inbox.mbox\treal/x.nsf\nin/inbox.mbox\tlink/x.nsf\n",
         QStringLiteral("Rows 0 and 1 write the same database ") + Path("link/x.nsf") + u'.'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString plan = WritePlan(c.plan);
        const CliRun run = RunCli({kMigrate, plan, QStringLiteral("--jobs"), QStringLiteral("1")});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.inErr)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // Neither out nor any file in real may exist, which shows that no row ran before the plan
        // was refused.
        EXPECT_FALSE(QFileInfo::exists(Path("out"))) << "a row ran";
        EXPECT_TRUE(QDir(Path("real")).isEmpty()) << "a row ran";
    }

    const QString plan = WritePlan("in/inbox.mbox\tout/a.nsf\n");
    const struct {
        QStringList args;
        int exitCode;
        const char* inErr;
    } usages[] = {
        {{kMigrate, plan, QStringLiteral("--row"), QStringLiteral("1")}, 2, "--row 1: "},
        {{kMigrate, plan, QStringLiteral("--jobs"), QStringLiteral("0")}, 2, "--jobs needs"},
        {{kMigrate, Path("none.tsv")}, 1, "cannot open"},
        {{kMigrate}, 2, "one plan file"},
    };
    for (const auto& usage : usages) {
        SCOPED_TRACE(usage.inErr);
        const CliRun run = RunCli(usage.args);
        EXPECT_EQ(run.exitCode, usage.exitCode);
        EXPECT_TRUE(run.err.contains(usage.inErr)) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

// --row runs one row alone; the exit status is that of the worst row, and a row that cannot
// run leaves the others running.
TEST_F(MigrateCommandTest, RowsRunAloneAndTheWorstRowGivesTheExitStatus) {
    ASSERT_TRUE(WriteFile(Path("in/broken.mbox"), kBrokenMbox));
    // A regular file named "file", which row 3 uses as if it were a folder for its database.
    ASSERT_TRUE(WriteFile(Path("in/file"), "a file where a folder should be"));
    // Row 0 is good, row 1 has an empty first block, row 2's source does not exist, and row 3's
    // database would need a folder where a file stands.
    const QString plan = WritePlan(
        "in/inbox.mbox\tout/ann.nsf\nin/broken.mbox\tout/broken.nsf\n"
        "in/missing.mbox\tout/missing.nsf\nin/inbox.mbox\tin/file/x.nsf\n");
    const QString logs = Path("logs");

    // Only row 0 runs, so the report holds only row 0 and no other database appears.
    const CliRun first = RunCli(
        {kMigrate, plan, QStringLiteral("--row"), QStringLiteral("0"), QStringLiteral("--json")});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(ReportRows(first.out).keys(), QList<int>{0});
    EXPECT_TRUE(QFileInfo::exists(Path("out/ann.nsf")));
    EXPECT_FALSE(QFileInfo::exists(Path("out/broken.nsf"))) << "--row 0 ran another row";

    // Row 1 alone ends with exit 3: 2 saved and 1 not saved. Its message on standard error is
    // prefixed with the row number and the source.
    const CliRun broken = RunCli({kMigrate, plan, QStringLiteral("--row"), QStringLiteral("1")});
    EXPECT_EQ(broken.exitCode, 3) << broken.err.toStdString();
    EXPECT_TRUE(broken.out.startsWith("Row 1 incomplete: 2 saved, 0 skipped, 1 not saved ("))
        << broken.out.toStdString();
    EXPECT_TRUE(broken.err.contains("vellumport-cli: row 1 (" + Path("in/broken.mbox").toUtf8() +
                                    "): Message not saved: broken.mbox\\[1/3]: "))
        << broken.err.toStdString();

    // The statuses are 0, 3, 1 and 1, and the run exits with 1, so a row that could not run
    // outranks a row that saved only part of its messages.
    const CliRun all =
        RunCli({kMigrate, plan, QStringLiteral("--json"), QStringLiteral("--log-dir"), logs});
    EXPECT_EQ(all.exitCode, 1) << all.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(all.out).object();
    EXPECT_EQ(report.value(QStringLiteral("complete")), QJsonValue(false));
    const QMap<int, QJsonObject> rows = ReportRows(all.out);
    ASSERT_EQ(rows.keys(), (QList<int>{0, 1, 2, 3})) << all.out.toStdString();
    EXPECT_EQ(rows[0][QStringLiteral("status")].toInt(), 0);
    // Row 0 already ran with --row 0, so all 3 of its messages are skipped.
    EXPECT_EQ(rows[0][QStringLiteral("skipped")].toInt(), 3);
    EXPECT_TRUE(rows[0][QStringLiteral("error")].isNull());
    EXPECT_EQ(rows[1][QStringLiteral("status")].toInt(), 3);
    EXPECT_EQ(rows[1][QStringLiteral("complete")], QJsonValue(false));
    // The 2 messages saved by the --row 1 run are skipped, and the empty block fails again.
    EXPECT_EQ(rows[1][QStringLiteral("skipped")].toInt(), 2);
    EXPECT_EQ(rows[1][QStringLiteral("notSaved")].toInt(), 1);
    EXPECT_TRUE(rows[1][QStringLiteral("error")].toString().contains(
        QStringLiteral("Message not saved: broken.mbox\\[1/3]: ")))
        << rows[1][QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(rows[2][QStringLiteral("status")].toInt(), 1);
    EXPECT_TRUE(rows[2][QStringLiteral("error")].toString().contains(
        QStringLiteral("cannot open ") + Path("in/missing.mbox") +
        QStringLiteral(": no such file")))
        << rows[2][QStringLiteral("error")].toString().toStdString();
    // A source that cannot be opened produces no database.
    EXPECT_FALSE(QFileInfo::exists(Path("out/missing.nsf")));
    EXPECT_EQ(rows[3][QStringLiteral("status")].toInt(), 1);
    EXPECT_TRUE(rows[3][QStringLiteral("error")].toString().contains(
        QStringLiteral("cannot make the folder ") + Path("in/file")))
        << rows[3][QStringLiteral("error")].toString().toStdString();
    // Under --json the errors go to standard error as one object naming the rows.
    const QJsonObject errors = QJsonDocument::fromJson(all.err).object();
    EXPECT_EQ(errors.value(QStringLiteral("status")).toInt(), 1) << all.err.toStdString();
    EXPECT_TRUE(all.err.contains("row 2 (")) << all.err.toStdString();
    // Rows that failed still get a log with their error.
    EXPECT_TRUE(ReadLog(logs + QStringLiteral("/3.log"))
                    .contains(QStringLiteral("cannot make the folder")));
    EXPECT_TRUE(
        ReadLog(logs + QStringLiteral("/1.log")).contains(QStringLiteral("Message not saved: ")));
}

// The processes whose parent is pid.
QList<qint64> ChildrenOf(qint64 pid) {
    QList<qint64> children;
    // Reads Linux /proc; entries without a readable stat file, such as non-numeric folders, are
    // skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold anything, so read after its ')'.
        const QByteArray text = stat.readAll();
        // Skipping ") " after the last ')' leaves the state as field 0 and the parent pid as field
        // 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) {
            children.append(entry.toLongLong());
        }
    }
    return children;
}

TEST_F(MigrateCommandTest, ARowKilledAndRunAgainHoldsEveryMessageOnce) {
    // 3000 messages of 2000 bytes keep the row busy long enough to be killed partway through.
    constexpr int kMessages = 3000;
    ASSERT_TRUE(WriteFile(Path("in/box.mbox"), MakeMbox("box", kMessages, 2000)));
    const QString plan = WritePlan("in/box.mbox\tout/box.nsf\n");
    const QString database = Path("out/box.nsf");

    QProcess migrate;
    migrate.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"),
                  {kMigrate, plan, QStringLiteral("--json")});
    ASSERT_TRUE(migrate.waitForStarted());
    // The row's process is killed once its first batch of documents reached the file.
    qint64 row = 0;
    // The loop polls every 10 ms, up to 6000 times (about a minute), until exactly one child
    // process exists and the database's -wal file is non-empty.
    for (int wait = 0; wait < 6000 && row == 0; ++wait) {
        const QList<qint64> children = ChildrenOf(migrate.processId());
        if (children.size() == 1 && QFileInfo(database + QStringLiteral("-wal")).size() > 0) {
            row = children.front();
        } else {
            QThread::msleep(10);
        }
    }
    ASSERT_NE(row, 0) << "the row never wrote into its database";
    // Only the row's process is killed, and migrate itself must report it.
    ASSERT_EQ(::kill(static_cast<pid_t>(row), SIGKILL), 0);
    ASSERT_TRUE(migrate.waitForFinished(TestWaitMs(120000)));
    const QByteArray err = migrate.readAllStandardError();
    EXPECT_EQ(migrate.exitCode(), 1) << err.toStdString();
    const QJsonObject killed = ReportRows(migrate.readAllStandardOutput())[0];
    EXPECT_EQ(killed[QStringLiteral("status")].toInt(), 1);
    EXPECT_TRUE(killed[QStringLiteral("error")].toString().contains(
        QStringLiteral("ended by signal %1").arg(SIGKILL)))
        << killed[QStringLiteral("error")].toString().toStdString();
    // The total counts documents that carry a subject. Fewer than 3000 shows the kill came before
    // the end.
    qsizetype kept = 0;
    for (const int count : SubjectCounts(database)) {
        kept += count;
    }
    EXPECT_LT(kept, kMessages) << "the row finished before it was killed";

    // A plain rerun must account for all 3000 messages as saved or skipped. Each of the 3000
    // subjects must appear exactly once, so nothing is lost or duplicated around the kill.
    const CliRun again = RunCli({kMigrate, plan, QStringLiteral("--json")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    const QJsonObject finished = ReportRows(again.out)[0];
    EXPECT_EQ(
        finished[QStringLiteral("saved")].toInt() + finished[QStringLiteral("skipped")].toInt(),
        kMessages)
        << again.out.toStdString();
    const QMap<QString, int> counts = SubjectCounts(database);
    EXPECT_EQ(counts.size(), kMessages);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
}

// Ctrl-C stops the running row after the message in hand and starts no other; neither reads
// as complete, and the next run finishes both.
TEST_F(MigrateCommandTest, InterruptStopsTheRowsAndNoneReadsAsComplete) {
    constexpr int kMessages = 3000;
    ASSERT_TRUE(WriteFile(Path("in/box.mbox"), MakeMbox("box", kMessages, 2000)));
    // With --jobs 1, row 1 waits until row 0 has finished.
    const QString plan = WritePlan("in/box.mbox\tout/first.nsf\nin/inbox.mbox\tout/second.nsf\n");

    QProcess migrate;
    migrate.start(
        QStringLiteral(VP_BIN_DIR "/vellumport-cli"),
        {kMigrate, plan, QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--json")});
    ASSERT_TRUE(migrate.waitForStarted());
    bool writing = false;
    for (int wait = 0; wait < 6000 && !writing; ++wait) {
        writing = QFileInfo(Path("out/first.nsf-wal")).size() > 0;
        // The last pass sleeps 0 ms, so the loop ends as soon as writing is seen.
        QThread::msleep(writing ? 0 : 10);
    }
    ASSERT_TRUE(writing) << "the first row never wrote into its database";
    // SIGINT is sent to migrate itself, as Ctrl-C in a terminal would.
    ASSERT_EQ(::kill(static_cast<pid_t>(migrate.processId()), SIGINT), 0);
    ASSERT_TRUE(migrate.waitForFinished(TestWaitMs(120000)));
    const QByteArray err = migrate.readAllStandardError();
    // Both rows read as incomplete with status 3. Row 0 saved fewer than 3000 messages, and row 1
    // never started and made no database.
    EXPECT_EQ(migrate.exitCode(), 3) << err.toStdString();
    const QMap<int, QJsonObject> rows = ReportRows(migrate.readAllStandardOutput());
    ASSERT_EQ(rows.keys(), (QList<int>{0, 1}));
    EXPECT_EQ(rows[0][QStringLiteral("status")].toInt(), 3);
    EXPECT_EQ(rows[0][QStringLiteral("complete")], QJsonValue(false));
    EXPECT_TRUE(
        rows[0][QStringLiteral("error")].toString().contains(QStringLiteral("Stopped by the user")))
        << rows[0][QStringLiteral("error")].toString().toStdString();
    EXPECT_LT(rows[0][QStringLiteral("saved")].toInt(), kMessages);
    EXPECT_EQ(rows[1][QStringLiteral("status")].toInt(), 3);
    EXPECT_EQ(rows[1][QStringLiteral("error")].toString(),
              QStringLiteral("Stopped by the user before the row started."));
    EXPECT_FALSE(QFileInfo::exists(Path("out/second.nsf")));

    const CliRun again = RunCli({kMigrate, plan, QStringLiteral("--json")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // size() counts distinct subjects, so every one of the 3000 is present.
    EXPECT_EQ(SubjectCounts(Path("out/first.nsf")).size(), kMessages);
    EXPECT_EQ(FolderSizes(Path("out/second.nsf")),
              (QMap<QString, qsizetype>{{QStringLiteral("inbox.mbox"), 3}}));
}

// What a database holds, without what differs from one run to the next (the documents'
// universal ids).
QJsonObject Contents(const QString& database) {
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), database});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    QJsonObject root = QJsonDocument::fromJson(dump.out).object();
    QJsonArray documents;
    // Documents stay in dump order; only the unid field is removed from each.
    for (const QJsonValue document : root.value(QStringLiteral("documents")).toArray()) {
        QJsonObject kept = document.toObject();
        kept.remove(QStringLiteral("unid"));
        documents.append(kept);
    }
    root[QStringLiteral("documents")] = documents;
    return root;
}

// The recipe of the guide for many machines, run here on one: GNU parallel calls migrate
// --row {} per row and the databases come out as those of --jobs 2.
TEST_F(MigrateCommandTest, GnuParallelOverTheRowsMakesTheSameDatabasesAsJobs) {
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    // Without GNU parallel installed, the test is reported as skipped rather than failed.
    if (parallel.isEmpty()) {
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel, "
                        "scripts/install-deps.sh)";
    }
    // 40 messages with 300-byte bodies and 4000-byte attachments, so that attachments are compared
    // as well.
    ASSERT_TRUE(WriteFile(Path("in/files.mbox"), MakeMbox("files", 40, 300, 4000)));
    const QByteArray sources[] = {"in/inbox.mbox", SaveFixturePath("archive.imm").toUtf8(),
                                  "in/files.mbox"};
    QByteArray jobsPlan;
    QByteArray parallelPlan;
    // Both plans list the same three sources; only the databases differ, under jobs/ or parallel/
    // relative to dir.
    for (int row = 0; row < 3; ++row) {
        jobsPlan += sources[row] + "\tjobs/" + QByteArray::number(row) + ".nsf\n";
        parallelPlan += sources[row] + "\tparallel/" + QByteArray::number(row) + ".nsf\n";
    }
    ASSERT_TRUE(WriteFile(Path("jobs.tsv"), jobsPlan));
    ASSERT_TRUE(WriteFile(Path("parallel.tsv"), parallelPlan));

    const CliRun jobs = RunCli({kMigrate, Path("jobs.tsv"), QStringLiteral("--jobs"),
                                QStringLiteral("2"), QStringLiteral("--html-body")});
    ASSERT_EQ(jobs.exitCode, 0) << jobs.err.toStdString();

    QProcess run;
    // parallel replaces {} with each of 0, 1 and 2 listed after :::, running two at a time;
    // --will-cite suppresses its citation notice.
    run.start(parallel,
              {QStringLiteral("--will-cite"), QStringLiteral("-j2"),
               QStringLiteral(VP_BIN_DIR "/vellumport-cli"), kMigrate, Path("parallel.tsv"),
               QStringLiteral("--row"), QStringLiteral("{}"), QStringLiteral("--json"),
               QStringLiteral("--html-body"), QStringLiteral(":::"), QStringLiteral("0"),
               QStringLiteral("1"), QStringLiteral("2")});
    ASSERT_TRUE(run.waitForFinished(TestWaitMs(120000)));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // One report per row, one line each: gathered, they name every row once, all complete.
    QList<int> reported;
    // Each --row run prints its JSON report on one line. The lines can come in any order, so the
    // row numbers are sorted before the comparison.
    for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QMap<int, QJsonObject> rows = ReportRows(line);
        ASSERT_EQ(rows.size(), 1) << line.toStdString();
        EXPECT_EQ(rows.first()[QStringLiteral("complete")], QJsonValue(true));
        reported.append(rows.firstKey());
    }
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (QList<int>{0, 1, 2}));

    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QJsonObject fromJobs = Contents(dir.filePath(QStringLiteral("jobs/%1.nsf").arg(row)));
        // A non-empty document list keeps the comparison from passing on two empty dumps.
        EXPECT_FALSE(fromJobs.value(QStringLiteral("documents")).toArray().isEmpty());
        EXPECT_EQ(fromJobs, Contents(dir.filePath(QStringLiteral("parallel/%1.nsf").arg(row))));
    }
}

// --gmail-labels reaches each row's conversion: the Takeout mailbox's labels become folders of
// the row's database, and without the option they do not.
TEST_F(MigrateCommandTest, GmailLabelsArePassedToEveryRow) {
    // The Takeout fixture is given by its absolute path, while with.nsf and without.nsf resolve
    // against dir.
    const QByteArray takeout = Fixture("marks/takeout.mbox").toUtf8();
    ASSERT_TRUE(
        WriteFile(Path("plan.tsv"), takeout + "\twith.nsf\n" + takeout + "\twithout.nsf\n"));
    const CliRun with = RunCli({kMigrate, Path("plan.tsv"), QStringLiteral("--row"),
                                QStringLiteral("0"), QStringLiteral("--gmail-labels")});
    ASSERT_EQ(with.exitCode, 0) << with.err.toStdString();
    const CliRun without =
        RunCli({kMigrate, Path("plan.tsv"), QStringLiteral("--row"), QStringLiteral("1")});
    ASSERT_EQ(without.exitCode, 0) << without.err.toStdString();

    // FolderSizes lists only folders with documents, so a label folder found here also holds
    // documents.
    const QMap<QString, qsizetype> labelled = FolderSizes(Path("with.nsf"));
    const QMap<QString, qsizetype> plain = FolderSizes(Path("without.nsf"));
    EXPECT_TRUE(labelled.contains(QStringLiteral("Work\\Clients")))
        << labelled.keys().join(u',').toStdString();
    EXPECT_TRUE(labelled.contains(QStringLiteral("Important")));
    EXPECT_FALSE(plain.contains(QStringLiteral("Work\\Clients")));
    EXPECT_FALSE(plain.contains(QStringLiteral("Important")));
    // The mailbox's own folder holds the same number of documents with or without labels.
    EXPECT_EQ(plain.value(QStringLiteral("takeout.mbox")),
              labelled.value(QStringLiteral("takeout.mbox")));
}

TEST(MigrateHelp, HelpNamesTheOptionsAndTheExitStatuses) {
    // --help goes to standard output with exit status 0 and must name the migrate usage, the
    // report's row fields and the meaning of exit status 1.
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text :
         {"vellumport-cli migrate PLAN.tsv [--jobs N] [--row K] [--json] [--html-body] "
          "[--gmail-labels] [--log-dir DIR]",
          "\"row\", \"source\", \"database\", \"saved\", \"skipped\", \"notSaved\"",
          "1 when a row could not run"}) {
        EXPECT_TRUE(help.out.contains(text)) << text << "\n" << help.out.toStdString();
    }
}

}  // namespace
}  // namespace vp::test
