// The main window on the offscreen platform: ribbon and enabling, the one-job rule, Stop, the
// hand-over from a worker, the log pane, the application look and the Open command.
#include "ui/main_frame.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/workspace.h"
#include "mailbox/scan_job.h"
#include "modal_answerer.h"
#include "numbered_mailbox.h"
#include "platform/notes/nsf_reader.h"
#include "ui/application_look.h"
#include "ui/caption_bar.h"
#include "ui/dialogs/save_output_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_header_view.h"
#include "ui/folder_tree_view.h"
#include "ui/message_box.h"
#include "ui/message_filter_proxy.h"
#include "ui/output_wnd.h"
#include "ui/preview/tarnell_static_viewer.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_status_bar.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

namespace {

const QString kTitle = QStringLiteral("Quillborough Vellumport v2.0");
const QString kStopFirst =
    QStringLiteral("Please stop the running process to continue the process.");

// A folder item to click, as the scan job would leave it.
vp::TreeItem AddFolder(CMainFrame& frame, const QString& name) {
    auto& tree = frame.folderTreeModel;
    const vp::TreeItem file = tree.InsertItem(QStringLiteral("/mail/") + name, 1, 1, 0);
    const vp::TreeItem folder =
        tree.InsertItem(name + QStringLiteral("(3)"), 0, 0, file, vp::InsertPosition::First);
    tree.SetItemData(file, tree.GetCount() / 2);
    tree.SetItemData(folder, tree.GetCount() / 2);
    tree.Expand(file);
    return folder;
}

// Where a fake job waits until the test lets it go on.
class Gate {
public:
    void Open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

void ClickLabel(CMainFrame& frame, vp::TreeItem item) {
    vp::ui::CFolderTreeView* tree = frame.FolderTree();
    const QRect label = tree->LabelRect(frame.folderTreeModel.IndexOf(item));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, label.center());
}

// A window that notes every log line handed to it, in the order the jobs logged them, and
// may act right after a line was handed over (on the thread that logged it).
class LogNotingFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;

    void Send(vp::WindowMessage message, std::int64_t wParam, std::int64_t lParam) override {
        const bool logLine = message == vp::WM_APPEND_LOG;
        const QString line = pendingLogLine;
        if (logLine) {
            const std::lock_guard lock(mutex_);
            logged_.append(line);
        }
        CMainFrame::Send(message, wParam, lParam);
        if (logLine && afterLine) {
            afterLine(line);
        }
    }

    QStringList Logged() {
        const std::lock_guard lock(mutex_);
        return logged_;
    }

    std::function<void(const QString&)> afterLine;

private:
    std::mutex mutex_;
    QStringList logged_;
};

// Opens mailbox in the frame (answering the scan's box) and ticks it for the next save.
void OpenAndTick(CMainFrame& frame, const QString& mailbox) {
    ModalAnswerer answerer;
    frame.OpenMailboxFiles({mailbox});
    QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 1, 30000);
    QTRY_VERIFY(!frame.WorkerAlive());
    auto& tree = frame.folderTreeModel;
    for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
         item = tree.GetNextSiblingItem(item)) {
        tree.SetItemTicked(item, true);
    }
}

// Answers the "Save output" dialog: a new database in a folder, or the existing one at path.
std::function<void(QDialog*)> SaveInto(const QString& path, bool existing) {
    return [path, existing](QDialog* dialog) {
        auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog);
        if (save == nullptr) {
            return;
        }
        if (existing && !save->ExistingModeButton()->isChecked()) {
            QTest::mouseClick(save->ExistingModeButton(), Qt::LeftButton);
        }
        QLineEdit* edit = existing ? save->DatabaseEdit() : save->FolderEdit();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

// The documents filed in the Notes folder name of the database at path.
int FolderDocumentCount(const QString& path, const QString& name) {
    vp::NsfReader reader;
    vp::NsfContents contents;
    if (reader.Open(path) != vp::kNsfOk || reader.ReadContents(&contents) != vp::kNsfOk) {
        return -1;
    }
    for (const vp::NsfFolderRecord& folder : contents.folders) {
        if (folder.name == name) {
            return static_cast<int>(folder.documents.size());
        }
    }
    return 0;
}

}  // namespace

class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The settings of this run live in a folder of their own (set up by ctest).
        QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
        vp::ui::ApplicationSettings()->clear();
    }

    void laysOutTheWindow() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        QCOMPARE(frame.windowTitle(), kTitle);
        // The ribbon: application button and the eight buttons in order.
        QCOMPARE(frame.Ribbon()->ApplicationButton()->toolTip(), kTitle);
        QCOMPARE(frame.Ribbon()->ApplicationButton()->size(), QSize(42, 42));
        const QStringList labels = {
            QStringLiteral("Open"), QStringLiteral("Open Folder"), QStringLiteral("Stop"),
            QStringLiteral("Save"), QStringLiteral("Export"),      QStringLiteral("Export DXL"),
            QStringLiteral("Log"),  QStringLiteral("Help"),        QStringLiteral("About")};
        // Each tooltip names the key of its command.
        const QStringList tooltips = {
            QStringLiteral("Select mbox file to recover. (Ctrl+O)"),
            QStringLiteral("Select a folder of mail (Thunderbird, Apple "
                           "Mail, maildir, .eml files) to recover every "
                           "mailbox in it. (Ctrl+Shift+O)"),
            QStringLiteral("Stop the process. (Esc)"),
            QStringLiteral("Select folders to save data. (Ctrl+S)"),
            QStringLiteral("Save list data to HTML file.. (Ctrl+E)"),
            QStringLiteral("Export a Notes database as a DXL file. (Ctrl+D)"),
            QStringLiteral("Save log file for the recovery process. (Ctrl+L)"),
            QStringLiteral("Help for Vellumport. (F1)"),
            QStringLiteral("About Vellumport.")};
        const QList<int> ids = {313, 324, 314, 315, 343, 344, 317, 322, 323};
        const QList<QToolButton*> buttons = frame.Ribbon()->PanelButtons();
        QCOMPARE(buttons.size(), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(buttons[i]->text(), labels[i]);
            QCOMPARE(buttons[i]->toolTip(), tooltips[i]);
            QCOMPARE(buttons[i]->defaultAction()->data().toInt(), ids[i]);
            QVERIFY(!buttons[i]->icon().isNull());
            QVERIFY(buttons[i]->x() > (i == 0 ? -1 : buttons[i - 1]->x()));
        }
        // Caption bar, status pane, hidden progress bar placed over the middle.
        QCOMPARE(frame.CaptionBar()->text(), kTitle);
        QCOMPARE(frame.StatusBarCls()->TitlePane()->text(), kTitle);
        QVERIFY(!frame.ProgressBar()->isVisible());
        // Once a job shows it, at any width: across the middle of the status bar, clear of
        // the title's text.
        frame.ShowProgress(true);
        for (const int width : {1000, 1400}) {
            frame.resize(width, 700);
            QTRY_COMPARE(frame.StatusBarCls()->width(), frame.width());
            const QRect bar = frame.ProgressBar()->geometry();
            const QRect status = frame.StatusBarCls()->rect();
            const QLabel* title = frame.StatusBarCls()->TitlePane();
            QVERIFY(frame.ProgressBar()->isVisible());
            QVERIFY(status.contains(bar));
            QCOMPARE(bar.left() - status.left(), status.right() - bar.right());
            QVERIFY(bar.width() >= status.width() / 3);
            QVERIFY(title->x() + title->fontMetrics().horizontalAdvance(kTitle) < bar.left());
        }
        frame.ShowProgress(false);
        // Panes: the folder list on the left only, the output pane at the bottom.
        QCOMPARE(frame.FolderPane()->windowTitle(), QStringLiteral("Folder List"));
        QCOMPARE(frame.dockWidgetArea(frame.FolderPane()), Qt::LeftDockWidgetArea);
        QCOMPARE(frame.FolderPane()->allowedAreas(), Qt::LeftDockWidgetArea);
        QCOMPARE(frame.dockWidgetArea(frame.OutputPane()), Qt::BottomDockWidgetArea);
        QCOMPARE(frame.OutputTabs()->tabPosition(), QTabWidget::South);
        QCOMPARE(frame.OutputTabs()->tabText(0), QStringLiteral("Log Window"));
        QCOMPARE(frame.OutputTabs()->tabText(1), QStringLiteral("File Viewer"));
        QCOMPARE(frame.OutputTabs()->currentIndex(), 0);
        QCOMPARE(frame.centralWidget(), frame.MessageGrid());
        // No context menus.
        for (QWidget* widget :
             {static_cast<QWidget*>(&frame), static_cast<QWidget*>(frame.Ribbon()),
              static_cast<QWidget*>(frame.StatusBarCls()),
              static_cast<QWidget*>(frame.FolderPane()), static_cast<QWidget*>(frame.LogList()),
              static_cast<QWidget*>(frame.MessageGrid())}) {
            QCOMPARE(widget->contextMenuPolicy(), Qt::PreventContextMenu);
        }
    }

    void stopIsEnabledExactlyWhileAJobRuns() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        QAction* stop = frame.Ribbon()->Command(vp::ID_STOP);
        QVERIFY(!stop->isEnabled());
        app.running.Set(1);
        QTRY_VERIFY(stop->isEnabled());
        app.running.Set(0);
        QTRY_VERIFY(!stop->isEnabled());
        for (int id : {313, 315, 343, 344, 317, 322, 323}) {
            QVERIFY(frame.Ribbon()->Command(id)->isEnabled());
        }
    }

    void commandsRefuseWhileAJobRuns() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        app.running.Set(1);
        ModalAnswerer answerer;
        for (int id : {313, 315, 343, 344, 317}) {
            frame.Ribbon()->Command(id)->trigger();
        }
        QCOMPARE(answerer.Texts(), QStringList(5, kStopFirst));
        for (const auto& box : answerer.boxes) {
            QCOMPARE(box.title, kTitle);
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        // Help and About do not check the flag: Help looks for its file beside the program
        // (not beside this test), the about box opens.
        int aboutShown = 0;
        answerer.onDialog = [&](QDialog* dialog) {
            ++aboutShown;
            dialog->accept();
        };
        frame.Ribbon()->Command(322)->trigger();
        frame.Ribbon()->Command(323)->trigger();
        QCOMPARE(answerer.boxes.size(), 6);
        QCOMPARE(
            answerer.Texts().last(),
            QStringLiteral(
                "Quillborough Vellumport help file not found, please re-install the software. "));
        QCOMPARE(aboutShown, 1);
        answerer.boxes.removeLast();
        // Closing is refused with its own text.
        QVERIFY(!frame.close());
        QCOMPARE(answerer.Texts().last(),
                 QStringLiteral("Please stop the running process to close the application."));
        QVERIFY(frame.isVisible());
        QCOMPARE(app.running.Get(), 1);
        QCOMPARE(frame.LogList()->count(), 0);
        app.running.Set(0);
    }

    // The keys of the commands: each reaches its command anywhere in the window, Esc only
    // while a job runs, Ctrl+Q through the close request.
    void keysRunTheCommands() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        ModalAnswerer answerer;
        // Each key once the window is active again (a message box took the focus).
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            frame.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&frame));
            QTest::keyClick(&frame, key, modifiers);
        };
        press(Qt::Key_Escape);  // nothing runs: nothing to stop
        QVERIFY(answerer.boxes.isEmpty());

        app.running.Set(1);
        QTRY_VERIFY(frame.Ribbon()->Command(vp::ID_STOP)->isEnabled());
        for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_E, Qt::Key_L}) {
            press(key, Qt::ControlModifier);
        }
        QCOMPARE(answerer.Texts(), QStringList(4, kStopFirst));
        press(Qt::Key_F1);
        QCOMPARE(
            answerer.Texts().last(),
            QStringLiteral(
                "Quillborough Vellumport help file not found, please re-install the software. "));
        answerer.answers = {QMessageBox::Yes};
        press(Qt::Key_Escape);
        QCOMPARE(answerer.Texts().last(),
                 QStringLiteral("Are you sure to stop the running process?"));
        QCOMPARE(app.running.Get(), 0);

        answerer.answers = {QMessageBox::No};
        press(Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(answerer.Texts().last(), QStringLiteral("Do you want to close the application?"));
        QVERIFY(frame.isVisible());
    }

    // Walking the list with the keys while a job runs previews nothing and shows no box.
    void keyboardPreviewWhileAJobRunsIsQuiet() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        std::atomic<int> previews{0};
        frame.previewJob = [&](CMainFrame& host) {
            ++previews;
            host.running.Set(0);
        };
        ModalAnswerer answerer;
        app.running.Set(1);
        frame.OnKeyboardPreview(0);
        QVERIFY(answerer.boxes.isEmpty());
        QVERIFY(!frame.WorkerAlive());
        app.running.Set(0);
        frame.OnKeyboardPreview(0);
        QTRY_VERIFY(!frame.WorkerAlive());
        QCOMPARE(previews.load(), 1);
        QVERIFY(answerer.boxes.isEmpty());
    }

    void stopAsksFirst() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        ModalAnswerer answerer;
        // Nothing runs: nothing is asked.
        frame.OnStop();
        QVERIFY(answerer.boxes.isEmpty());
        app.running.Set(1);
        answerer.answers = {QMessageBox::No, QMessageBox::Yes};
        frame.OnStop();
        QCOMPARE(app.running.Get(), 1);
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].text,
                 QStringLiteral("Are you sure to stop the running process?"));
        QCOMPARE(answerer.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Information);
        frame.OnStop();
        QCOMPARE(app.running.Get(), 0);
    }

    void workerHandsOverThroughTheWindow() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        const vp::TreeItem folder = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        std::atomic<bool> jobOffUi{false};
        std::atomic<bool> handOversOnUi{true};
        vp::NoticeAnswer noticeAnswer = vp::NoticeAnswer::Ok;
        QThread* uiThread = QThread::currentThread();
        frame.listJob = [&](CMainFrame& host) {
            jobOffUi = QThread::currentThread() != uiThread;
            host.SetStatusText(QStringLiteral("mbox [1 / 2]"));
            host.AppendLog(QStringLiteral("Displaying email items."));
            host.ShowProgress(true);
            host.ProgressRange(0, 70000);
            host.ProgressPos(0);
            host.ProgressPos(66000);
            host.RunOnUi([&] {
                handOversOnUi = handOversOnUi && QThread::currentThread() == uiThread;
                vp::MessageRow row;
                row.subject = QStringLiteral("hello");
                host.messageList.AddRow(row);
            });
            noticeAnswer = host.Notice(QStringLiteral("Done?"), vp::NoticeIcon::Information,
                                       vp::NoticeButtons::YesNo);
            host.running.Set(0);
        };
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::No};
        ClickLabel(frame, folder);
        QCOMPARE(frame.sources.selectedFolderItem, folder);
        QTRY_VERIFY(!frame.WorkerAlive());
        QVERIFY(jobOffUi);
        QVERIFY(handOversOnUi);
        QCOMPARE(frame.CaptionBar()->text(), QStringLiteral("mbox [1 / 2]"));
        QCOMPARE(frame.LogList()->Lines(), QStringList{QStringLiteral("Displaying email items.")});
        // Bounds travel whole; a position of 0 leaves the bar where it was.
        QCOMPARE(frame.ProgressBar()->maximum(), 70000);
        QCOMPARE(frame.ProgressBar()->value(), 66000);
        QCOMPARE(frame.messageList.RowCount(), 1);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Done?")});
        QCOMPARE(noticeAnswer, vp::NoticeAnswer::No);
        QVERIFY(!frame.Ribbon()->Command(vp::ID_STOP)->isEnabled());
    }

    void progressMessagesFollowTheirRules() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.Send(vp::WM_PROGRESS_RANGE, 0, 1000);
        frame.Send(vp::WM_PROGRESS_POS, 400);
        QCOMPARE(frame.ProgressBar()->value(), 400);
        frame.Send(vp::WM_PROGRESS_POS, 0);
        frame.Send(vp::WM_PROGRESS_POS, -5);
        QCOMPARE(frame.ProgressBar()->value(), 400);
        frame.Send(vp::WM_PROGRESS_RANGE, 0, 50);
        QCOMPARE(frame.ProgressBar()->value(), 0);
        QCOMPARE(frame.ProgressBar()->maximum(), 50);
        // The output tab message brings "Log Window" to the front.
        frame.OutputTabs()->setCurrentIndex(1);
        frame.Send(vp::WM_SHOW_OUTPUT_TAB, 0);
        QCOMPARE(frame.OutputTabs()->currentIndex(), 0);
    }

    void logPaneFollowsTheNewestLineUnlessScrolledUp() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QStringList lines;
        for (int i = 0; i < 300; ++i) {
            lines.append(QStringLiteral("line %1 – Входящие").arg(i));
            frame.AppendLog(lines.last());
        }
        QCOMPARE(frame.LogList()->Lines(), lines);
        // The pane follows the newest line...
        QScrollBar* bar = frame.LogList()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        // ...until the user scrolls up to read: then it stays where they are.
        bar->setValue(10);
        for (int i = 0; i < 50; ++i) {
            frame.AppendLog(QStringLiteral("more %1").arg(i));
        }
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 10);
        // Back at the bottom, it follows again.
        bar->setValue(bar->maximum());
        frame.AppendLog(QStringLiteral("last"));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void folderClickWhileAJobRunsIsRefusedAndTheHighlightReturns() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const vp::TreeItem first = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        const vp::TreeItem second = AddFolder(frame, QStringLiteral("Sent.mbox"));
        std::atomic<int> runs{0};
        Gate stopped;
        frame.listJob = [&](CMainFrame& host) {
            ++runs;
            host.SetStatusText(QStringLiteral("listing"));
            stopped.Wait();
        };
        const auto letTheJobEnd = qScopeGuard([&] { stopped.Open(); });  // even after a failure
        ModalAnswerer answerer;
        ClickLabel(frame, first);
        QTRY_COMPARE(runs.load(), 1);
        ClickLabel(frame, second);
        QCOMPARE(answerer.Texts(), QStringList{kStopFirst});
        QCOMPARE(frame.sources.selectedFolderItem, first);
        QCOMPARE(frame.folderTreeModel.ItemAt(frame.FolderTree()->HighlightedItem()), first);
        QCOMPARE(runs.load(), 1);
        app.running.Set(0);
        stopped.Open();
        QTRY_VERIFY(!frame.WorkerAlive());
    }

    void openRightAfterStopWaitsForTheStoppedWorker() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        const vp::TreeItem folder = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        // The stopped job winds up only once Open waits for it (it reports through the window
        // on its way out): an Open that did not wait would find it still at the gate.
        Gate windUp;
        frame.listJob = [&](CMainFrame& host) {
            host.SetStatusText(QStringLiteral("listing"));
            windUp.Wait();
            host.AppendLog(QStringLiteral("wound up"));
        };
        const auto letTheJobEnd = qScopeGuard([&] { windUp.Open(); });  // even after a failure
        ModalAnswerer answerer;
        QStringList logWhenDialogOpened;
        bool workerAliveWhenDialogOpened = true;
        answerer.onDialog = [&](QDialog* dialog) {
            logWhenDialogOpened = frame.LogList()->Lines();
            workerAliveWhenDialogOpened = frame.WorkerAlive();
            dialog->reject();
        };
        ClickLabel(frame, folder);
        QTRY_VERIFY(frame.Ribbon()->Command(vp::ID_STOP)->isEnabled());
        frame.Ribbon()->Command(vp::ID_STOP)->trigger();  // answered Yes
        QCOMPARE(app.running.Get(), 0);
        QVERIFY(frame.WorkerAlive());
        // The first thing the event loop does once Open is under way: Open is waiting (the
        // busy cursor shows) or it has gone on without waiting.
        bool busyWhileWaiting = false;
        QTimer::singleShot(0, &frame, [&] {
            busyWhileWaiting = QApplication::overrideCursor() != nullptr &&
                               QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            windUp.Open();
        });
        frame.Ribbon()->Command(vp::ID_OPEN_SOURCE)->trigger();
        QVERIFY(busyWhileWaiting);
        QCOMPARE(logWhenDialogOpened, QStringList{QStringLiteral("wound up")});
        QVERIFY(!workerAliveWhenDialogOpened);
        QVERIFY(!frame.WorkerAlive());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void openStartsTheScanWithItsLogLine() {
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("Inbox.mbox"));
        QFile file(mailbox);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        // A workspace of this test's own before the move, holding what a preview left.
        QTemporaryDir before;
        frame.tempFolder = vp::Workspace::TempFolder(before.path());
        QVERIFY(!frame.tempFolder.isEmpty());
        const QString leftBehind = frame.tempFolder + QStringLiteral("Tmp1.mht");
        {
            QFile scratch(leftBehind);
            QVERIFY(scratch.open(QIODevice::WriteOnly));
        }
        frame.OutputTabs()->setCurrentIndex(1);
        std::atomic<bool> sawFlag{false};
        std::atomic<bool> sawProgress{false};
        frame.scanJob = [&](CMainFrame& host) {
            sawFlag = host.running.IsRunning();
            host.RunOnUi([&] {
                sawProgress = host.ProgressBar()->isVisible() &&
                              host.ProgressBar()->maximum() == 1000 &&
                              host.ProgressBar()->value() == 0;
            });
            host.running.Set(0);
        };
        ModalAnswerer answerer;
        answerer.onDialog = [&](QDialog* dialog) {
            auto* select = qobject_cast<vp::ui::CTarnellFileSettingDlg*>(dialog);
            QVERIFY(select != nullptr);
            select->FilePathEdit()->setText(mailbox);
            select->TempPathEdit()->setText(dir.path());
            QTest::mouseClick(select->OkButton(), Qt::LeftButton);
        };
        frame.Ribbon()->Command(vp::ID_OPEN_SOURCE)->trigger();
        QTRY_VERIFY(!frame.WorkerAlive());
        QVERIFY(answerer.boxes.isEmpty());
        QVERIFY(sawFlag);
        QVERIFY(sawProgress);
        QCOMPARE(frame.sources.selectedPath, mailbox);
        // The chosen temporary folder holds the workspace from now on; the old one is empty.
        QCOMPARE(frame.tempFolder, dir.path() + QStringLiteral("/TarnellMBOXTmp/"));
        QVERIFY(QFileInfo(frame.tempFolder).isDir());
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                                QFile::ExeGroup | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(frame.tempFolder).permissions() & others, QFileDevice::Permissions{});
        QVERIFY(!QFileInfo::exists(leftBehind));
        QCOMPARE(frame.CaptionBar()->text(), mailbox);
        QCOMPARE(frame.LogList()->Lines(),
                 QStringList{mailbox + QStringLiteral(" File is selected.")});
        QCOMPARE(frame.OutputTabs()->currentIndex(), 0);
    }

    // The listing names the row to preview when it ends; that preview is a job of its own,
    // started by the window once the listing's worker has ended, with the flag held again.
    void listingEndStartsThePreviewOfItsRowAsANewJob() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        const vp::TreeItem folder = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        std::atomic<bool> listEnded{false};
        frame.listJob = [&](CMainFrame& host) {
            host.PreviewItem(0);
            host.running.Set(0);
            listEnded = true;
        };
        std::atomic<int> previews{0};
        std::atomic<int> previewedRow{-1};
        std::atomic<bool> previewAfterListing{false};
        std::atomic<bool> flagHeldByPreview{false};
        frame.previewJob = [&](CMainFrame& host) {
            ++previews;
            previewedRow = host.previewIndex;
            previewAfterListing = listEnded.load();
            flagHeldByPreview = host.running.IsRunning();
            host.running.Set(0);
        };
        QSignalSpy ended(&frame, &CMainFrame::workerEnded);
        ModalAnswerer answerer;
        ClickLabel(frame, folder);
        QTRY_COMPARE(ended.size(), 2);
        QTRY_VERIFY(!frame.WorkerAlive());
        QCOMPARE(previews.load(), 1);
        QCOMPARE(previewedRow.load(), 0);
        QVERIFY(previewAfterListing);
        QVERIFY(flagHeldByPreview);
        QVERIFY(answerer.boxes.isEmpty());
        QCOMPARE(app.running.Get(), 0);
    }

    // Files come one after another, as the "Select File" dialog would bring them: a folder is
    // refused, a file that is no mailbox is asked about, a file already listed is selected
    // instead of being added twice.
    void openMailboxFilesTellsWhatIsNoMailbox() {
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return file.fileName();
        };
        const QString inbox = write(QStringLiteral("Inbox.mbox"),
                                    "From a@b Mon Jan  1 00:00:00 2001\nSubject: one\n\nbody\n");
        const QString picture = write(QStringLiteral("photo.png"),
                                      QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        const QString notes = write(QStringLiteral("notes.txt"), "just some text\n");
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::No, QMessageBox::Yes,
                            QMessageBox::Ok};
        frame.OpenMailboxFiles({inbox, dir.path(), picture, notes, inbox});
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 5, 20000);
        QTRY_VERIFY(!frame.WorkerAlive());
        const QString scanned = vp::ScanCompletedText();
        QCOMPARE(
            answerer.Texts(),
            (QStringList{scanned,
                         dir.path() + QStringLiteral(" is a folder. Please select a mailbox file."),
                         picture + QStringLiteral(" does not look like a mailbox (its first "
                                                  "kilobytes hold binary data). Open it anyway?"),
                         notes + QStringLiteral(" does not look like a mailbox (no line in it "
                                                "begins a message). Open it anyway?"),
                         scanned}));
        QCOMPARE(answerer.boxes[2].icon, QMessageBox::Question);
        QCOMPARE(answerer.boxes[2].buttons, QMessageBox::Yes | QMessageBox::No);
        // Inbox and the text file the user wanted anyway; the second Inbox only selects.
        auto& tree = frame.folderTreeModel;
        QStringList files;
        for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
             item = tree.GetNextSiblingItem(item)) {
            files.append(tree.GetItemText(item));
        }
        QCOMPARE(files, (QStringList{inbox, notes}));
        QCOMPARE(frame.LogList()->Lines().last(),
                 inbox + QStringLiteral(" is already in the list."));
        QCOMPARE(tree.GetItemText(tree.ItemAt(frame.FolderTree()->HighlightedItem())),
                 QStringLiteral("Inbox.mbox(1)"));
        QCOMPARE(app.chosenTempPath.isEmpty(), false);
    }

    // Dropped files open one after another, in the order they were dropped.
    void droppedFilesOpenOneAfterAnother() {
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (const char* name : {"b.mbox", "a.mbox"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write(
                "From a@b Mon Jan  1 00:00:00 2001\n\nx\nFrom a@b Mon Jan  1 00:00:00 2001\n\ny\n");
            urls.append(QUrl::fromLocalFile(file.fileName()));
        }
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        ModalAnswerer answerer;
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&frame, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&frame, &drop);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 2, 20000);
        QTRY_VERIFY(!frame.WorkerAlive());
        auto& tree = frame.folderTreeModel;
        QCOMPARE(tree.GetItemText(tree.GetRootItem()), urls[0].toLocalFile());
        QCOMPARE(tree.GetItemText(tree.GetNextSiblingItem(tree.GetRootItem())),
                 urls[1].toLocalFile());
        QCOMPARE(tree.GetItemText(tree.GetChildItem(tree.GetRootItem())),
                 QStringLiteral("b.mbox(2)"));

        // Text that is not a file is not taken.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent textEnter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton,
                                  Qt::NoModifier);
        QApplication::sendEvent(&frame, &textEnter);
        QVERIFY(!textEnter.isAccepted());
    }

    // "Remove from list" closes the source and takes its items away; while a job runs it is
    // refused. The other sources keep their entry numbers.
    void removeFromListReleasesTheSource() {
        QTemporaryDir dir;
        QStringList paths;
        for (const char* name : {"one.mbox", "two.mbox"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write("From a@b Mon Jan  1 00:00:00 2001\n\nx\n");
            paths.append(file.fileName());
        }
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        ModalAnswerer answerer;
        frame.OpenMailboxFiles(paths);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 2, 20000);
        QTRY_VERIFY(!frame.WorkerAlive());
        auto& tree = frame.folderTreeModel;
        const vp::TreeItem first = tree.GetRootItem();
        const vp::TreeItem second = tree.GetNextSiblingItem(first);
        const vp::TreeItem secondFolder = tree.GetChildItem(second);

        app.running.Set(1);
        QVERIFY(!frame.RemoveFromList(tree.GetChildItem(first)));
        QCOMPARE(answerer.Texts().last(), kStopFirst);
        QCOMPARE(tree.GetCount(), 4);
        app.running.Set(0);

        QVERIFY(frame.RemoveFromList(tree.GetChildItem(first)));
        QCOMPARE(tree.GetCount(), 2);
        QCOMPARE(tree.GetRootItem(), second);
        QVERIFY(frame.sources.mailboxEntries[0].scanner == nullptr);
        QCOMPARE(frame.LogList()->Lines().last(),
                 paths[0] + QStringLiteral(" is removed from the list."));
        // The one left still lists, through its own entry.
        QCOMPARE(tree.GetItemData(secondFolder), std::int64_t{2});
        QVERIFY(frame.sources.Entry(2)->scanner != nullptr);
        ClickLabel(frame, secondFolder);
        QTRY_VERIFY(!frame.WorkerAlive());
        QCOMPARE(frame.messageList.RowCount(), 1);
        // The Delete key on the caret item removes it too; the list it showed empties.
        frame.FolderTree()->setFocus();
        frame.FolderTree()->SelectItem(tree.IndexOf(secondFolder));
        QTest::keyClick(frame.FolderTree(), Qt::Key_Delete);
        QCOMPARE(tree.GetCount(), 0);
        QCOMPARE(frame.messageList.RowCount(), 0);
        // And a file taken off the list can be opened again.
        frame.OpenMailboxFiles({paths[0]});
        QTRY_VERIFY(!frame.WorkerAlive());
        QTRY_COMPARE(tree.GetCount(), 2);
    }

    // A save makes each of its mailboxes current in turn; a row clicked afterwards is still
    // the listed mailbox's message.
    void previewAfterASaveShowsTheListedMailbox() {
        QTemporaryDir dir;
        QStringList paths;
        for (const char* name : {"a.mbox", "b.mbox"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            for (int i = 1; i <= 2; ++i) {
                file.write("From x@y Mon Jan  1 00:00:00 2001\nSubject: " + QByteArray(name, 1) +
                           QByteArray::number(i) + "\n\nbody\n");
            }
            paths.append(file.fileName());
        }
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        ModalAnswerer answerer;
        frame.OpenMailboxFiles(paths);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 2, 20000);
        QTRY_VERIFY(!frame.WorkerAlive());
        auto& tree = frame.folderTreeModel;
        ClickLabel(frame, tree.GetChildItem(tree.GetRootItem()));
        QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 20000);
        QCOMPARE(frame.messageList.RowCount(), 2);
        // What the end of a save over both mailboxes leaves behind.
        frame.sources.currentScanner = frame.sources.Entry(2)->scanner.get();
        frame.sources.currentIsImm = false;
        QVERIFY(frame.OnPreviewItem(1));
        QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 20000);
        QTRY_COMPARE(frame.PreviewViewer()->subjectLine, QStringLiteral("a2"));
    }

    // The window shows a save's log lines in batches; the pane ends up holding exactly the
    // lines the job logged, in order. A Stop pressed while a message is being saved, in the
    // middle of the store's batch and of the window's, ends the job after that message: the
    // bar had reached it, the stop line counts it, and every message logged as saving is in
    // the database.
    void saveLogReachesThePaneWholeAndInOrder_data() {
        QTest::addColumn<int>("stopAt");  // the message being saved when Stop is pressed; 0: none
        QTest::newRow("whole save") << 0;
        QTest::newRow("stop inside a batch") << 123;
    }
    void saveLogReachesThePaneWholeAndInOrder() {
        QFETCH(int, stopAt);
        constexpr int kMessages = 300;
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("Notes.mbox"));
        QVERIFY(WriteNumberedMailbox(mailbox, kMessages));
        vp::ui::ApplicationState app;
        LogNotingFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        OpenAndTick(frame, mailbox);
        ModalAnswerer answerer;

        const QString savingStop =
            QStringLiteral("[%1/%2]  is saving....").arg(stopAt).arg(kMessages);
        int barAtStop = -1;
        frame.afterLine = [&](const QString& line) {
            if (stopAt > 0 && line.endsWith(savingStop)) {
                // Stop as the user presses it, before the job goes on.
                frame.RunOnUi([&] {
                    barAtStop = frame.ProgressBar()->value();
                    frame.OnStop();
                });
            }
        };
        answerer.onDialog = [&](QDialog* dialog) {
            if (auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog)) {
                save->FolderEdit()->setText(dir.path());
                QTest::keyClick(save->FolderEdit(), Qt::Key_Return);
            }
        };
        frame.OnSaveOutput();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 120000);

        const QStringList lines = frame.LogList()->Lines();
        QCOMPARE(lines, frame.Logged());
        const int saved = stopAt > 0 ? stopAt : kMessages;
        QStringList saving;
        for (const QString& line : lines) {
            if (line.endsWith(QStringLiteral(" is saving...."))) {
                saving.append(line);
            }
        }
        QCOMPARE(saving.size(), saved);
        for (int i = 0; i < saved; ++i) {
            QCOMPARE(saving[i],
                     QStringLiteral("Notes.mbox\\Note %1[a@example.org][%1/%2]  is saving....")
                         .arg(i + 1)
                         .arg(kMessages));
        }
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'\n')));
        const QString completed =
            QStringLiteral("Saving process completed, destination folder path is: ");
        QVERIFY2(lines.last().startsWith(completed), qPrintable(lines.last()));
        if (stopAt > 0) {
            QCOMPARE(barAtStop, stopAt);
            QCOMPARE(lines[lines.size() - 2],
                     QStringLiteral("Stopped by the user after %1 of %2 messages.")
                         .arg(stopAt)
                         .arg(kMessages));
        }
        QVERIFY(
            answerer.Texts().last().contains(QStringLiteral("Messages saved: %1\n").arg(saved)));

        // The database holds every message logged as saving, in the folder, in order.
        vp::NsfReader reader;
        QCOMPARE(reader.Open(lines.last().mid(completed.size()) + QStringLiteral("Output.nsf")),
                 vp::kNsfOk);
        vp::NsfContents contents;
        QCOMPARE(reader.ReadContents(&contents), vp::kNsfOk);
        QCOMPARE(contents.documents.size(), std::size_t(saved));
        const auto folder = std::find_if(contents.folders.begin(), contents.folders.end(),
                                         [](const vp::NsfFolderRecord& record) {
                                             return record.name == QStringLiteral("Notes.mbox");
                                         });
        QVERIFY(folder != contents.folders.end());
        QCOMPARE(folder->documents.size(), std::size_t(saved));
        for (int i = 0; i < saved; ++i) {
            const vp::NsfNoteRecord& document = contents.documents[std::size_t(i)];
            const auto subject = std::find_if(document.items.begin(), document.items.end(),
                                              [](const vp::NsfItemRecord& item) {
                                                  return item.name == QStringLiteral("Subject");
                                              });
            QVERIFY(subject != document.items.end());
            QCOMPARE(subject->texts.value(0), QStringLiteral("Note %1").arg(i + 1));
        }
    }

    // Stop's question is about the job that runs when it is asked. Should that job end on
    // its own while the question is up, the question goes away (before the job's closing box
    // shows), and nothing is stopped.
    void stopQuestionGoesAwayWhenItsJobEnds_data() {
        QTest::addColumn<bool>("closingBox");
        QTest::newRow("a save, with its closing box") << true;
        QTest::newRow("a listing") << false;
    }
    void stopQuestionGoesAwayWhenItsJobEnds() {
        QFETCH(bool, closingBox);
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        const vp::TreeItem folder = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        Gate end;
        const auto letTheJobEnd = qScopeGuard([&] { end.Open(); });  // even after a failure
        std::atomic<bool> ended{false};
        frame.listJob = [&](CMainFrame& host) {
            end.Wait();
            host.running.Set(0);
            ended = true;
            if (closingBox) {
                host.Notice(QStringLiteral("Saving process completed."));
            }
        };
        ClickLabel(frame, folder);
        QTRY_VERIFY(frame.Ribbon()->Command(vp::ID_STOP)->isEnabled());

        // The user presses Stop and lets the question wait; meanwhile the job ends.
        bool asked = false;
        bool questionUpUnderClosingBox = false;
        bool questionOutlivedItsJob = false;
        QStringList closingBoxes;
        QMessageBox* question = nullptr;
        QElapsedTimer sinceEnd;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &frame, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            if (vp::ui::MessageBoxText(*box) == vp::ConfirmStopText()) {
                if (!asked) {
                    asked = true;
                    question = box;
                    end.Open();
                } else if (ended && !sinceEnd.isValid()) {
                    sinceEnd.start();
                } else if (sinceEnd.isValid() && sinceEnd.elapsed() > 3000) {
                    questionOutlivedItsJob = true;  // so that the test ends all the same
                    box->button(QMessageBox::No)->click();
                }
                return;
            }
            questionUpUnderClosingBox = question != nullptr && question->isVisible();
            closingBoxes.append(vp::ui::MessageBoxText(*box));
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        frame.OnStop();  // returns once the question has gone
        poll.stop();
        QVERIFY(asked);
        QVERIFY(!questionOutlivedItsJob);
        QTRY_VERIFY(!frame.WorkerAlive());
        QCOMPARE(closingBoxes, closingBox ? QStringList{QStringLiteral("Saving process completed.")}
                                          : QStringList());
        QVERIFY(!questionUpUnderClosingBox);
        QCOMPARE(app.running.Get(), 0);
    }

    // The save goes on behind Stop's question; when Yes comes, the stop line counts the
    // messages saved by then, which are exactly those in the database.
    void stopAnsweredLateCountsWhatWasSavedByThen() {
        constexpr int kMessages = 3000;
        constexpr int kAskedAt = 20;
        constexpr int kSavedBehindTheQuestion = 200;
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("Notes.mbox"));
        QVERIFY(WriteNumberedMailbox(mailbox, kMessages));
        vp::ui::ApplicationState app;
        LogNotingFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        OpenAndTick(frame, mailbox);
        const auto savingLines = [&] {
            const QStringList logged = frame.Logged();
            return std::count_if(logged.begin(), logged.end(), [](const QString& line) {
                return line.endsWith(QStringLiteral(" is saving...."));
            });
        };
        frame.afterLine = [&](const QString& line) {
            if (line.endsWith(
                    QStringLiteral("[%1/%2]  is saving....").arg(kAskedAt).arg(kMessages))) {
                // The user presses Stop; the worker does not wait for the answer.
                QMetaObject::invokeMethod(
                    &frame, [&frame] { frame.OnStop(); }, Qt::QueuedConnection);
            }
        };
        QStringList boxes;
        std::function<void(QDialog*)> saveDialog = SaveInto(dir.path(), false);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &frame, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                if (auto* dialog = qobject_cast<QDialog*>(modal);
                    dialog != nullptr && dialog->isVisible()) {
                    saveDialog(dialog);
                }
                return;
            }
            if (!box->isVisible()) {
                return;
            }
            const QString text = vp::ui::MessageBoxText(*box);
            if (text == vp::ConfirmStopText()) {
                if (savingLines() >= kAskedAt + kSavedBehindTheQuestion) {
                    boxes.append(text);
                    box->button(QMessageBox::Yes)->click();
                }
                return;
            }
            boxes.append(text);
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
        frame.OnSaveOutput();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 120000);
        QTRY_COMPARE(boxes.size(), 2);
        poll.stop();

        const QStringList lines = frame.LogList()->Lines();
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'\n')));
        const QRegularExpression stopped(
            QStringLiteral("^Stopped by the user after (\\d+) of %1 messages\\.$").arg(kMessages));
        const QRegularExpressionMatch match = stopped.match(lines[lines.size() - 2]);
        QVERIFY2(match.hasMatch(), qPrintable(lines[lines.size() - 2]));
        const int done = match.captured(1).toInt();
        QVERIFY2(done >= kAskedAt + kSavedBehindTheQuestion && done < kMessages,
                 qPrintable(QString::number(done)));
        QCOMPARE(static_cast<int>(savingLines()), done);
        QVERIFY2(boxes.last().contains(QStringLiteral("Messages saved: %1\n").arg(done)),
                 qPrintable(boxes.last()));
        const QString completed =
            QStringLiteral("Saving process completed, destination folder path is: ");
        QVERIFY(lines.last().startsWith(completed));
        QCOMPARE(
            FolderDocumentCount(lines.last().mid(completed.size()) + QStringLiteral("Output.nsf"),
                                QStringLiteral("Notes.mbox")),
            done);
    }

    // A second save of the same mailbox into one database asks first: Yes saves only the
    // messages the database lacks (none here), as a resumed save does and with its log line;
    // No saves them all again. A file that is no store says so.
    void aSecondSaveIntoOneDatabaseAsksFirst() {
        constexpr int kMessages = 5;
        QTemporaryDir dir;
        const QString mailbox = dir.filePath(QStringLiteral("Inbox.mbox"));
        QVERIFY(WriteNumberedMailbox(mailbox, kMessages));
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        OpenAndTick(frame, mailbox);
        const QString completed =
            QStringLiteral("Saving process completed, destination folder path is: ");
        QString database;
        {
            ModalAnswerer answerer;
            answerer.onDialog = SaveInto(dir.path(), false);
            frame.OnSaveOutput();
            QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 30000);
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QVERIFY(frame.LogList()->Lines().last().startsWith(completed));
            database = frame.LogList()->Lines().last().mid(completed.size()) +
                       QStringLiteral("Output.nsf");
        }
        QCOMPARE(FolderDocumentCount(database, QStringLiteral("Inbox.mbox")), kMessages);
        const QString question =
            QStringLiteral(
                "%1 already holds 5 of the 5 messages of Inbox.mbox. Save only the other 0?")
                .arg(database);

        struct Case {
            const char* name;
            QMessageBox::StandardButton answer;
            int documentsAfter;
        };
        for (const Case& c : {Case{"yes: only the others", QMessageBox::Yes, kMessages},
                              Case{"no: all again", QMessageBox::No, 2 * kMessages}}) {
            qInfo() << c.name;
            const qsizetype logBefore = frame.LogList()->Lines().size();
            ModalAnswerer answerer;
            answerer.answers = {c.answer, QMessageBox::Ok};
            answerer.onDialog = SaveInto(database, true);
            frame.OnSaveOutput();
            QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 30000);
            QTRY_COMPARE(answerer.boxes.size(), 2);
            QCOMPARE(answerer.boxes[0].text, question);
            // The words are shown whole however long the path: only the path may be elided.
            QVERIFY2(
                answerer.boxes[0].shown.contains(QStringLiteral(
                    " already holds 5 of the 5 messages of Inbox.mbox. Save only the other 0?")),
                qPrintable(answerer.boxes[0].shown));
            QCOMPARE(answerer.boxes[0].icon, QMessageBox::Question);
            QCOMPARE(answerer.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
            const QStringList lines = frame.LogList()->Lines().mid(logBefore);
            QCOMPARE(lines.contains(QStringLiteral(
                         "Skipped 5 messages of Inbox.mbox that the database already holds.")),
                     c.answer == QMessageBox::Yes);
            QCOMPARE(FolderDocumentCount(database, QStringLiteral("Inbox.mbox")), c.documentsAfter);
        }

        // A text file chosen as the existing database: the box and the log line say why.
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile file(text);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a database");
        }
        ModalAnswerer answerer;
        answerer.onDialog = SaveInto(text, true);
        frame.OnSaveOutput();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.WorkerAlive(), 30000);
        QTRY_COMPARE(answerer.boxes.size(), 1);
        const QString reason = text + QStringLiteral(": The file is not an NSF store.");
        QCOMPARE(answerer.boxes[0].text, QStringLiteral("Database not created\n\n") + reason);
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(frame.LogList()->Lines().last(),
                 QStringLiteral("Database not created: ") + reason);
    }

    // Filters typed for one mailbox are cleared when another is listed (they would hide
    // its rows); listing the same mailbox again keeps them.
    void filtersAreClearedWhenAnotherMailboxIsListed() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.resize(1000, 700);
        frame.show();
        const vp::TreeItem first = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        const vp::TreeItem second = AddFolder(frame, QStringLiteral("Sent.mbox"));
        frame.listJob = [](CMainFrame& host) {
            host.RunOnUi([&] {
                for (const char* subject : {"alpha", "beta", "gamma"}) {
                    vp::MessageRow row;
                    row.subject = QString::fromLatin1(subject);
                    host.messageList.AddRow(row);
                }
            });
            host.running.Set(0);
        };
        frame.previewJob = [](CMainFrame& host) { host.running.Set(0); };
        QLineEdit* subjectFilter = frame.MessageGrid()->Header()->FilterBox(5);
        QVERIFY(subjectFilter != nullptr);
        const auto list = [&](vp::TreeItem item) {
            ClickLabel(frame, item);
            QTRY_VERIFY(!frame.WorkerAlive() && !app.running.IsRunning());
        };
        list(first);
        subjectFilter->setText(QStringLiteral("alpha"));
        QTRY_COMPARE(frame.MessageGrid()->model()->rowCount(), 1);
        list(first);
        QCOMPARE(subjectFilter->text(), QStringLiteral("alpha"));
        QTRY_COMPARE(frame.MessageGrid()->model()->rowCount(), 1);
        list(second);
        QVERIFY(subjectFilter->text().isEmpty());
        QTRY_COMPARE(frame.MessageGrid()->model()->rowCount(), 3);
    }

    // "To", "From" and "Subject" share the grid's free width; "Date/Time" stays in view down
    // to a window of 1024 x 700, with no horizontal scroll bar.
    void columnsShareTheWidthAndTheDateStaysInView() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        vp::ui::CTarnellGridCtrl* grid = frame.MessageGrid();
        QHeaderView* header = grid->horizontalHeader();
        for (const QSize size : {QSize(1024, 700), QSize(1400, 900), QSize(1024, 700)}) {
            frame.resize(size);
            QTRY_COMPARE(frame.size(), size);
            QTRY_COMPARE(header->sectionViewportPosition(6) + header->sectionSize(6),
                         grid->viewport()->width());
            QTRY_COMPARE(grid->horizontalScrollBar()->maximum(), 0);
            const QString date = QStringLiteral("12/31/2026 23:59:59");
            QVERIFY(header->sectionSize(6) >= grid->fontMetrics().horizontalAdvance(date));
            // The shares keep the proportions 150 : 150 : 200.
            QVERIFY(qAbs(header->sectionSize(3) - header->sectionSize(4)) <= 1);
            QVERIFY(qAbs(header->sectionSize(5) * 3 - header->sectionSize(3) * 4) <= 8);
            if (size.width() == 1400) {
                QVERIFY(header->sectionSize(3) + header->sectionSize(4) + header->sectionSize(5) >
                        500);
            }
        }
    }

    // A box that names a path keeps it on one line; a path too long for any box is elided in
    // its middle, keeping its file name.
    void aBoxKeepsAPathOnOneLine() {
        const QFontMetrics metrics(QApplication::font());
        const QString folder = QStringLiteral(
            "/home/someone/Documents/Converted mail/VellumportConversion_17-12-2026-03-05-00/");
        const QString text =
            QStringLiteral("Saving process completed.\n\nMessages saved: 82\nDestination: ") +
            folder + QStringLiteral("Output.nsf");
        QCOMPARE(vp::ui::MessageBoxPathLines(QStringLiteral("No path here."), metrics, 400),
                 QString());
        const QString wide = vp::ui::MessageBoxPathLines(text, metrics, 4000);
        QVERIFY(wide.contains(QStringLiteral("<span style=\"white-space:pre\">Destination: ") +
                              folder.toHtmlEscaped() + QStringLiteral("Output.nsf</span>")));
        const QString narrow = vp::ui::MessageBoxPathLines(text, metrics, 300);
        QVERIFY(narrow.contains(QStringLiteral("Output.nsf</span>")));
        QVERIFY(narrow.contains(QChar(0x2026)));
        QVERIFY(narrow.contains(QStringLiteral("Messages saved: 82")));
        // A path named before more words: the words stay whole and wrap; only the path, kept
        // on one line, is elided.
        const QString database = folder + QStringLiteral("Output.nsf");
        const QString question = database + QStringLiteral(
                                                " already holds 5 of the 5 messages of Inbox. "
                                                "Save only the other 0?");
        const QString amid = vp::ui::MessageBoxPathLines(question, metrics, 300, {database});
        QVERIFY2(amid.endsWith(QStringLiteral(
                     "Output.nsf</span> already holds 5 of the 5 messages of Inbox. Save only "
                     "the other 0?")),
                 qPrintable(amid));
        QVERIFY(amid.contains(QChar(0x2026)));
        // Two paths on a line: each is elided on its own, on a line of its own, and the words
        // between them stay.
        const QString exported = QStringLiteral("DXL export completed: 82 documents of ") +
                                 database + QStringLiteral(" written to ") + folder +
                                 QStringLiteral("Exported mail.dxl.");
        const QString two = vp::ui::MessageBoxPathLines(exported, metrics, 300);
        QVERIFY2(two.contains(QStringLiteral("</span> written to<br><span "
                                             "style=\"white-space:pre\">/home/")),
                 qPrintable(two));
        QVERIFY2(two.endsWith(QStringLiteral("Exported mail.dxl.</span>")), qPrintable(two));
        QCOMPARE(two.count(QChar(0x2026)), 2);

        // In a box on the screen the path line is one line: as high as a box with a short path.
        const auto labelHeight = [](const QString& shown) {
            QMessageBox box(QMessageBox::Information, vp::ApplicationTitle(), QString(),
                            QMessageBox::Ok);
            vp::ui::SetUpMessageBox(box, shown);
            box.show();
            auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // The box still reads as the text it was given.
            return label != nullptr && vp::ui::MessageBoxText(box) == shown ? label->height() : -1;
        };
        const int shortPath = labelHeight(QStringLiteral(
            "Saving process completed.\n\nMessages saved: 82\nDestination: /a/Output.nsf"));
        QVERIFY(shortPath > 0);
        QCOMPARE(labelHeight(text), shortPath);
    }

    // The panes keep their share of the window when it gets smaller, and at the next start.
    void panesKeepTheirShareOfTheWindow() {
        vp::ui::ApplicationSettings()->clear();
        {
            vp::ui::ApplicationState app;
            CMainFrame frame(app);
            frame.resize(1200, 900);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            frame.resizeDocks({frame.OutputPane()}, {300}, Qt::Vertical);
            QTRY_COMPARE(frame.OutputPane()->height(), 300);
            QTRY_VERIFY(qAbs(frame.OutputPaneShare() - 300.0 / 900) < 0.01);
            frame.resize(1024, 600);
            QTRY_COMPARE(frame.height(), 600);
            QTRY_VERIFY(qAbs(frame.OutputPane()->height() - 200) <= 3);
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::No};
            QVERIFY(!frame.close());  // asked, answered No: the settings are kept all the same
        }
        vp::ui::ApplicationState app;
        CMainFrame next(app);
        QVERIFY(next.RestoreWindowSettings());
        next.resize(1024, 450);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QTRY_VERIFY(qAbs(next.OutputPane()->height() - 150) <= 3);
    }

    // A window left unmaximised as large as the screen comes back inside the screen's
    // available area, status bar included.
    void windowComesBackInsideTheScreen() {
        vp::ui::ApplicationSettings()->clear();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        {
            vp::ui::ApplicationState app;
            CMainFrame frame(app);
            frame.setGeometry(area);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::No};
            QVERIFY(!frame.close());
        }
        vp::ui::ApplicationState app;
        CMainFrame next(app);
        QVERIFY(next.RestoreWindowSettings());
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QVERIFY2(area.contains(next.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(next.frameGeometry().x())
                                .arg(next.frameGeometry().y())
                                .arg(next.frameGeometry().width())
                                .arg(next.frameGeometry().height())));
        QVERIFY(area.contains(
            next.StatusBarCls()->mapToGlobal(next.StatusBarCls()->rect().bottomRight())));
    }

    // The window's size comes back at the next start; the first start has nothing to restore.
    void windowSizeIsRemembered() {
        vp::ui::ApplicationSettings()->clear();
        // A size the test's screen holds: the window comes back inside the screen.
        const QSize size = QSize(900, 640).boundedTo(
            QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(40, 40));
        {
            vp::ui::ApplicationState app;
            CMainFrame frame(app);
            QVERIFY(!frame.RestoreWindowSettings());
            frame.resize(size);
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::No};
            QVERIFY(!frame.close());  // asked, answered No: the settings are kept all the same
        }
        vp::ui::ApplicationState app;
        CMainFrame next(app);
        QVERIFY(next.RestoreWindowSettings());
        QCOMPARE(next.size(), size);
    }

    void applicationLookMovesOnlyTheMarkAndIsRemembered() {
        vp::ui::ApplicationSettings()->clear();
        {
            vp::ui::ApplicationState app;
            CMainFrame frame(app);
            QCOMPARE(vp::ui::ReadApplicationLook(), 215);
            const QList<QAction*> looks = frame.LookCommands()->actions();
            QCOMPARE(looks.size(), 9);
            QCOMPARE(looks[5]->text(), QStringLiteral("&Blue Style"));
            QVERIFY(looks[5]->isChecked());
            const QString style = QApplication::style()->name();
            looks[2]->trigger();
            QVERIFY(looks[2]->isChecked());
            QVERIFY(!looks[5]->isChecked());
            QCOMPARE(QApplication::style()->name(), style);
            QCOMPARE(vp::ui::ApplicationSettings()
                         ->value(QStringLiteral("BCGWorkspace/ApplicationLook"))
                         .toInt(),
                     212);
        }
        vp::ui::ApplicationState app;
        CMainFrame next(app);
        QVERIFY(next.LookCommands()->actions()[2]->isChecked());
    }
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
