// Files given to the window (on its command line, or dropped on it) are opened one after
// another as the "Select File" dialog with its default temporary folder opens them.
#include <QAbstractButton>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <future>
#include <mutex>

#include "app/workspace.h"
#include "modal_answerer.h"
#include "ui/instance_hand_over.h"
#include "ui/main_frame.h"
#include "ui/start_up.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

// Tests how paths reach the main window: directly through OpenMailboxFiles, from a second start
// over the hand-over socket, and from the command line. Each test builds its own ApplicationState
// and CMainFrame and replaces the frame's scanJob, so no mailbox is actually read and the test
// sees only the paths and the order of jobs.
class OpenFilesTest : public QObject {
    Q_OBJECT

    static void Touch(const QString& path) {
        // The file is created empty and closed when it goes out of scope. A failed open is
        // recorded by QVERIFY, but it only returns from this helper, not from the test that called
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    // One call gets three paths: an existing file, a file that does not exist, and a relative
    // name. The expected result is two scans in order, one message box for the missing file and
    // four log lines.
    void opensEachFileAfterTheScanBeforeIt() {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.mbox"));
        const QString second = dir.filePath(QStringLiteral("second.imm"));
        const QString missing = dir.filePath(QStringLiteral("missing.mbox"));
        Touch(first);
        Touch(second);
        // The frame holds this state by reference, so a test can set app.running before a call and
        // the frame sees it.
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();

        // Each scan records the path it was given and whether another scan was running.
        std::mutex mutex;
        QStringList scanned;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        // fetch_add returns the count from before this job entered, so a non-zero result means
        // another job was still inside its body; that sets overlapped. The path is taken from
        // host.sources.selectedPath, which the frame fills in before it starts each job.
        frame.scanJob = [&](CMainFrame& host) {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            {
                // scanned is guarded by the mutex because the job may append to it while the test
                // thread reads it.
                const std::lock_guard lock(mutex);
                scanned.append(host.sources.selectedPath);
            }
            host.AppendLog(QStringLiteral("scanned"));
            running.fetch_sub(1);
            // The job ends by clearing the running flag. While that flag is 1, further files are
            // refused, as refusedWhileAJobRuns shows.
            host.running.Set(0);
        };
        // The answerer is created before the call so that its timer can press OK on the
        // invalid-file box inside that box's own event loop.
        ModalAnswerer answerer;
        // The second file is named relative to the working folder, as a shell gives it.
        const QString previous = QDir::currentPath();
        // The working folder is changed only for the duration of the call, so "second.imm"
        // resolves against dir. scanned later holds the absolute path second, so the name is
        // resolved before the call returns.
        QDir::setCurrent(dir.path());
        frame.OpenMailboxFiles({first, missing, QStringLiteral("second.imm")});
        QDir::setCurrent(previous);
        // The expected four lines are the "File is selected." line and the job's "scanned" line
        // for each file that exists; the missing file adds no line. QTRY is needed because the
        // scans finish after OpenMailboxFiles returns.
        QTRY_COMPARE(frame.LogList()->Lines().size(), 4);
        // Waiting for the worker to end ensures that no job is still appending when scanned is
        // read.
        QTRY_VERIFY(!frame.WorkerAlive());

        QCOMPARE(scanned, (QStringList{first, second}));
        // With overlapped still false, each scan began only after the previous one had left its
        // body.
        QVERIFY(!overlapped);
        QCOMPARE(frame.LogList()->Lines(),
                 (QStringList{
                     first + QStringLiteral(" File is selected."), QStringLiteral("scanned"),
                     second + QStringLiteral(" File is selected."), QStringLiteral("scanned")}));
        // Only the missing file produced a box; the two files that exist opened without any
        // prompt.
        QCOMPARE(answerer.Texts(), QStringList{vp::ui::CTarnellFileSettingDlg::InvalidFileText()});
        // The temp folder left at its default becomes the system temp folder with a trailing
        // slash.
        QCOMPARE(app.chosenTempPath, vp::Workspace::SystemTempFolder() + u'/');
    }

    // With app.running set to 1, as if a job were running, the call must show the stop message and
    // start no scan.
    void refusedWhileAJobRuns() {
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("inbox.mbox"));
        Touch(mailbox);
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        bool scanned = false;
        frame.scanJob = [&](CMainFrame& host) {
            scanned = true;
            host.running.Set(0);
        };
        app.running.Set(1);
        ModalAnswerer answerer;
        frame.OpenMailboxFiles({mailbox});
        QCOMPARE(answerer.Texts(),
                 QStringList{
                     QStringLiteral("Please stop the running process to continue the process.")});
        // The flag is cleared after the call; the checks that follow show that no worker, scan or
        // log line came from the refused call.
        app.running.Set(0);
        QVERIFY(!frame.WorkerAlive());
        QVERIFY(!scanned);
        QVERIFY(frame.LogList()->Lines().isEmpty());
    }

    // A second start given files hands them to the running copy, which opens them as Open
    // does; the second start then ends without a message.
    void aSecondStartHandsItsFilesToTheRunningCopy() {
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("handed.mbox"));
        Touch(mailbox);
        const QString socket = dir.filePath(QStringLiteral("hand-over.socket"));
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        std::mutex mutex;
        QStringList scanned;
        frame.scanJob = [&](CMainFrame& host) {
            {
                const std::lock_guard lock(mutex);
                scanned.append(host.sources.selectedPath);
            }
            host.running.Set(0);
        };
        // The callback passes every accepted list of paths to OpenMailboxFiles, so a handed-over
        // file takes the same route as one given directly.
        vp::ui::InstanceHandOver handOver(
            socket, [&frame](const QStringList& paths) { frame.OpenMailboxFiles(paths); });
        QVERIFY2(handOver.IsListening(), qPrintable(handOver.ErrorString()));
        // The masked permissions must be empty: the socket file may carry no read or write bits
        // for group or others.
        QCOMPARE(
            QFileInfo(socket).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        ModalAnswerer answerer;
        // The second start runs on its own: here a thread, as the window must answer it.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // HandPathsToRunningCopy waits for the running copy's answer, and that answer needs this
        // thread's event loop. The call therefore runs on another thread while QTRY_VERIFY keeps
        // the loop turning.
        std::future<bool> taken = std::async(std::launch::async, [&] {
            return vp::ui::InstanceHandOver::HandPathsToRunningCopy({QStringLiteral("handed.mbox")},
                                                                    socket);
        });
        // The working folder stays changed until the hand-over ends. The sending side makes
        // "handed.mbox" absolute, because the receiver refuses relative paths (see the next test).
        QTRY_VERIFY(taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QDir::setCurrent(previous);
        // true means the running copy accepted the request.
        QVERIFY(taken.get());
        // The scan list is read under the mutex because the job may still be appending to it.
        QTRY_VERIFY(!frame.WorkerAlive() && [&] {
            const std::lock_guard lock(mutex);
            return !scanned.isEmpty();
        }());
        {
            const std::lock_guard lock(mutex);
            QCOMPARE(scanned, QStringList{mailbox});
        }
        QVERIFY(answerer.boxes.isEmpty());
        // Nobody listening: the second start says that another copy runs.
        QVERIFY(!vp::ui::InstanceHandOver::HandPathsToRunningCopy(
            {mailbox}, dir.filePath(QStringLiteral("nobody.socket"))));
    }

    // What arrives on the socket is untrusted: only whole requests of absolute paths are
    // taken; anything else opens nothing and is dropped.
    void theRunningCopyTakesOnlyPaths() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("hand-over.socket"));
        QStringList opened;
        vp::ui::InstanceHandOver handOver(socket,
                                          [&](const QStringList& paths) { opened += paths; });
        QVERIFY(handOver.IsListening());
        // The parts of a request, each ended by a NUL byte.
        const auto request = [](std::initializer_list<const char*> parts) {
            QByteArray bytes;
            for (const char* part : parts) {
                // QByteArray(part) stops at the first NUL, so "" adds only a terminator, and that
                // empty part ends the request. For example, "a path" becomes
                // "vellumport-open\0/tmp/a b.mbox\0\0".
                bytes += QByteArray(part) + '\0';
            }
            return bytes;
        };
        struct Case {
            const char* name;
            QByteArray bytes;
            bool taken;
        };
        // Each refused case differs from the first one in a single way: a relative path, a
        // different head word, no path, bytes that are not UTF-8, or no closing empty part.
        const QList<Case> cases = {
            {"a path", request({"vellumport-open", "/tmp/a b.mbox", ""}), true},
            {"a relative path", request({"vellumport-open", "a.mbox", ""}), false},
            {"another head", request({"run", "/bin/sh", ""}), false},
            {"no paths", request({"vellumport-open", ""}), false},
            {"not UTF-8", request({"vellumport-open", "/tmp/\xff", ""}), false},
            {"unfinished", request({"vellumport-open", "/tmp/a.mbox"}), false},
        };
        // Each case uses a fresh connection and a cleared opened list.
        for (const Case& c : cases) {
            qInfo() << c.name;
            opened.clear();
            QLocalSocket client;
            client.connectToServer(socket);
            QVERIFY(client.waitForConnected(5000));
            client.write(c.bytes);
            QVERIFY(client.waitForBytesWritten(5000));
            QByteArray answer;
            // The wait ends when a whole answer line has arrived or the server has closed the
            // connection. For a refused case, !c.taken makes the condition pass on its first
            // check.
            QTRY_VERIFY_WITH_TIMEOUT((answer += client.readAll()).endsWith('\n') ||
                                         client.state() == QLocalSocket::UnconnectedState ||
                                         !c.taken,
                                     5000);
            QTest::qWait(50);  // a request that is taken is opened on the next turn
            // An accepted request is answered with exactly "ok\n"; a refused one is not.
            QCOMPARE(answer == QByteArray("ok\n"), c.taken);
            QCOMPARE(opened.isEmpty(), !c.taken);
            if (c.taken) {
                QCOMPARE(opened, QStringList{QStringLiteral("/tmp/a b.mbox")});
            }
        }
        // A request built by MakeRequest for one path parses back to that same path.
        QCOMPARE(vp::ui::InstanceHandOver::ParseRequest(
                     vp::ui::InstanceHandOver::MakeRequest({QStringLiteral("/x/y.mbox")}))
                     .paths,
                 QStringList{QStringLiteral("/x/y.mbox")});
    }

    // The command line of the program: files, or one of its two options.
    void readsTheCommandLine() {
        // The first argument is the program name. An empty exitCode means the program goes on to
        // start; a value means it ends with that code.
        struct Case {
            QStringList arguments;
            QStringList files;
            std::optional<int> exitCode;
        };
        const QString program = QStringLiteral("vellumport");
        // "--" ends the options, so "-odd.mbox" counts as a file. "--version" exits with 0. An
        // unknown option exits with 2 and drops the files given with it.
        const QList<Case> cases = {
            {{program}, {}, std::nullopt},
            {{program, QStringLiteral("a.mbox"), QStringLiteral("b c.imm")},
             {QStringLiteral("a.mbox"), QStringLiteral("b c.imm")},
             std::nullopt},
            {{program, QStringLiteral("--"), QStringLiteral("-odd.mbox")},
             {QStringLiteral("-odd.mbox")},
             std::nullopt},
            {{program, QStringLiteral("--version")}, {}, 0},
            {{program, QStringLiteral("--bogus"), QStringLiteral("a.mbox")}, {}, 2},
        };
        for (const Case& c : cases) {
            // Both the file list and the exit code are compared for each case.
            const vp::ui::CommandLine parsed = vp::ui::ParseCommandLine(c.arguments);
            QCOMPARE(parsed.files, c.files);
            QCOMPARE(parsed.exitCode, c.exitCode);
        }
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs the slots in the order
// they are declared.
QTEST_MAIN(OpenFilesTest)
#include "open_files_test.moc"
