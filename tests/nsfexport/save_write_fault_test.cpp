// What the window's Save shows when the database cannot be written or another program holds
// it: the job's box and log say so, name the file and the reason, and never read as finished.
#include <signal.h>
#include <sys/resource.h>

#include "child_report.h"
#include "nsfexport/save_log_lines.h"
#include "platform/notes/ln_notes_session.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

class SaveWriteFaultTest : public SaveJobTest {
protected:
    void AddMailbox(int count, int bodyBytes) {
        QList<QByteArray> messages;
        for (int i = 1; i <= count; ++i) {
            messages.append(MboxMessage("m " + QByteArray::number(i), QByteArray(bodyBytes, 'b')));
        }
        WriteBytes(Path(QStringLiteral("a.mbox")), Mbox(messages));
        AddSource(Path(QStringLiteral("a.mbox")));
        TickAll();
    }

    // Makes a database at store and holds it open for work, as another writer's save does.
    void HoldNewDatabase(const QString& store, LNNotesSession& session, LNDatabase& held) {
        ASSERT_EQ(session.Initialize(), kNsfOk);
        LNCreateDatabaseOptions design;
        design.SetCopyDesignOnly(true);
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(
                      LNString(QFile::encodeName(target.templatePath)), LNString(),
                      LNString(QFile::encodeName(store)), LNString(), design, &held),
                  kNsfOk);
        ASSERT_EQ(held.Open(kDatabaseOpenExclusive), kNsfOk);
        ASSERT_EQ(held.SetTitle(LNString("Held")), kNsfOk);
    }
};

TEST_F(SaveWriteFaultTest, DatabaseInUseIsRefusedWithOneBoxNamingIt) {
    AddMailbox(3, 100);
    const QString store = Path(QStringLiteral("Held.nsf"));
    LNNotesSession session;
    LNDatabase held;
    ASSERT_NO_FATAL_FAILURE(HoldNewDatabase(store, session, held));

    target.lockWait = std::chrono::milliseconds(0);
    EXPECT_EQ(RunSave(1, store), 0);
    EXPECT_EQ(host.notices, QStringList{DatabaseInUseText(store)});
    EXPECT_TRUE(host.logLines.contains(DatabaseInUseText(store))) << host.logLines.join(u'\n').toStdString();
    EXPECT_FALSE(host.logLines.contains(DatabaseNotCreatedLine()));
    EXPECT_FALSE(host.logLines.join(u'\n').contains(QStringLiteral("Processing folder")));
    held.Close();
    EXPECT_TRUE(Read(store).documents.empty());
}

TEST_F(SaveWriteFaultTest, StopWhileWaitingForTheDatabaseEndsTheWaitAsStopped) {
    AddMailbox(3, 100);
    const QString store = Path(QStringLiteral("Held.nsf"));
    LNNotesSession session;
    LNDatabase held;
    ASSERT_NO_FATAL_FAILURE(HoldNewDatabase(store, session, held));

    // Stop is pressed as the job says it waits. What the window shows is checked here; that
    // the wait ends at once, in the two-writer test of the command line.
    target.lockWait = std::chrono::seconds(20);
    host.onSend = [this, store](const RecordingJobHost::Event& event) {
        if (event.message == WM_APPEND_LOG &&
            event.text == WaitingForDatabaseLine(store, target.lockWait)) {
            running.Set(0);
        }
    };
    EXPECT_EQ(RunSave(1, store), 0);
    const QString stopped = StoppedWaitingForDatabaseLine(store);
    EXPECT_EQ(host.notices, QStringList{stopped});
    EXPECT_TRUE(host.logLines.contains(stopped)) << host.logLines.join(u'\n').toStdString();
    const QString log = host.logLines.join(u'\n');
    for (const QString& notSaid : {DatabaseInUseText(store), DatabaseNotCreatedLine(),
                                   QStringLiteral("Processing folder"), SaveCompletedText()}) {
        EXPECT_FALSE(log.contains(notSaid)) << log.toStdString();
    }
    EXPECT_TRUE(job->Stopped());
    held.Close();
    EXPECT_TRUE(Read(store).documents.empty());
}

TEST_F(SaveWriteFaultTest, FailedWriteEndsWithABoxNamingTheFileAndTheError) {
    AddMailbox(200, 4000);
    clock = [] { return QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)); };
    const QString store =
        dir.path() + QStringLiteral("/VellumportConversion_1-1-2025-0-0-0/Output.nsf");
    // The job runs in a child whose files may not grow past 300 KiB; it hands its box and log
    // back through a pipe.
    const ChildReport child = RunInChild([&](int reportFd) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{300 * 1024, 300 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &size);
        const int result = RunSave(0, dir.path() + u'/');
        WriteToPipe(reportFd, (QString::number(result) + u'\x1e' + host.notices.join(u'\x1f') +
                               u'\x1e' + host.logLines.join(u'\n'))
                                  .toUtf8());
        return 0;
    });
    ASSERT_TRUE(child.started);
    const QByteArray& received = child.text;
    const QStringList parts = QString::fromUtf8(received).split(u'\x1e');
    ASSERT_EQ(parts.size(), 3) << received.toStdString();
    const QStringList notices = parts[1].split(u'\x1f');
    const QString log = parts[2];

    ASSERT_EQ(notices.size(), 1) << parts[1].toStdString();
    const QString box = notices.first();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Saving process stopped at a.mbox["))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("cannot write ") + store + QStringLiteral(": File too large")))
        << box.toStdString();
    EXPECT_FALSE(box.contains(SaveCompletedText())) << box.toStdString();
    EXPECT_TRUE(log.contains(box.section(u'\n', 0, 0))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Saving process completed"))) << log.toStdString();
}

}  // namespace
}  // namespace vp::test
