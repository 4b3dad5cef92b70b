// Files given to the window (on its command line, or dropped on it) are opened one after
// another as the "Select File" dialog with its default temporary folder opens them.
#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <mutex>

#include "app/workspace.h"
#include "modal_answerer.h"
#include "ui/main_frame.h"
#include "ui/start_up.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

class OpenFilesTest : public QObject {
    Q_OBJECT

    static void Touch(const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void opensEachFileAfterTheScanBeforeIt() {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.mbox"));
        const QString second = dir.filePath(QStringLiteral("second.imm"));
        const QString missing = dir.filePath(QStringLiteral("missing.mbox"));
        Touch(first);
        Touch(second);
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();

        // Each scan records the path it was given and whether another scan was running.
        std::mutex mutex;
        QStringList scanned;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        frame.scanJob = [&](CMainFrame& host) {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            {
                const std::lock_guard lock(mutex);
                scanned.append(host.sources.selectedPath);
            }
            host.AppendLog(QStringLiteral("scanned"));
            running.fetch_sub(1);
            host.running.Set(0);
        };
        ModalAnswerer answerer;
        // The second file is named relative to the working folder, as a shell gives it.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        frame.OpenMailboxFiles({first, missing, QStringLiteral("second.imm")});
        QDir::setCurrent(previous);
        QTRY_COMPARE(frame.LogList()->Lines().size(), 4);
        QTRY_VERIFY(!frame.WorkerAlive());

        QCOMPARE(scanned, (QStringList{first, second}));
        QVERIFY(!overlapped);
        QCOMPARE(frame.LogList()->Lines(),
                 (QStringList{first + QStringLiteral(" File is selected."), QStringLiteral("scanned"),
                              second + QStringLiteral(" File is selected."),
                              QStringLiteral("scanned")}));
        QCOMPARE(answerer.Texts(),
                 QStringList{vp::ui::CTarnellFileSettingDlg::InvalidFileText()});
        QCOMPARE(app.chosenTempPath, vp::Workspace::SystemTempFolder() + u'/');
    }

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
                 QStringList{QStringLiteral(
                     "Please stop the running process to continue the process.")});
        app.running.Set(0);
        QVERIFY(!frame.WorkerAlive());
        QVERIFY(!scanned);
        QVERIFY(frame.LogList()->Lines().isEmpty());
    }

    // The command line of the program: files, or one of its two options.
    void readsTheCommandLine() {
        struct Case {
            QStringList arguments;
            QStringList files;
            std::optional<int> exitCode;
        };
        const QString program = QStringLiteral("vellumport");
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
            const vp::ui::CommandLine parsed = vp::ui::ParseCommandLine(c.arguments);
            QCOMPARE(parsed.files, c.files);
            QCOMPARE(parsed.exitCode, c.exitCode);
        }
    }
};

QTEST_MAIN(OpenFilesTest)
#include "open_files_test.moc"
