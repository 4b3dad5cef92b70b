// The main window on the offscreen platform: ribbon and enabling, the one-job rule, Stop, the
// hand-over from a worker, the log pane, the application look and the Open command.
#include <QActionGroup>
#include <QDockWidget>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <thread>

#include "modal_answerer.h"
#include "ui/application_look.h"
#include "ui/caption_bar.h"
#include "ui/file_view.h"
#include "ui/folder_tree_view.h"
#include "ui/main_frame.h"
#include "ui/output_wnd.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_status_bar.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

namespace {

const QString kTitle = QStringLiteral("Quillborough Vellumport v2.0");
const QString kStopFirst = QStringLiteral("Please stop the running process to continue the process.");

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

void ClickLabel(CMainFrame& frame, vp::TreeItem item) {
    vp::ui::CFolderTreeView* tree = frame.FolderTree();
    const QRect label = tree->LabelRect(frame.folderTreeModel.IndexOf(item));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, label.center());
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
        // The ribbon: application button and the seven buttons in order.
        QCOMPARE(frame.Ribbon()->ApplicationButton()->toolTip(), kTitle);
        QCOMPARE(frame.Ribbon()->ApplicationButton()->size(), QSize(42, 42));
        const QStringList labels = {QStringLiteral("Open"), QStringLiteral("Stop"),
                                    QStringLiteral("Save"), QStringLiteral("Export"),
                                    QStringLiteral("Log"),  QStringLiteral("Help"),
                                    QStringLiteral("About")};
        const QStringList tooltips = {QStringLiteral("Select mbox file to recover."),
                                      QStringLiteral("Stop the process."),
                                      QStringLiteral("Select folders to save data."),
                                      QStringLiteral("Save list data to HTML file.."),
                                      QStringLiteral("Save log file for the recovery process."),
                                      QStringLiteral("Help for Vellumport."),
                                      QStringLiteral("About Vellumport.")};
        const QList<int> ids = {313, 314, 315, 343, 317, 322, 323};
        const QList<QToolButton*> buttons = frame.Ribbon()->PanelButtons();
        QCOMPARE(buttons.size(), 7);
        for (int i = 0; i < 7; ++i) {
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
        QCOMPARE(vp::ui::CRibbonStatusBarCls::ProgressGeometry(1000), QRect(250, 3, 500, 17));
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
        for (QWidget* widget : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(frame.Ribbon()),
                                static_cast<QWidget*>(frame.StatusBarCls()),
                                static_cast<QWidget*>(frame.FolderPane()),
                                static_cast<QWidget*>(frame.FolderTree()),
                                static_cast<QWidget*>(frame.LogList()),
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
        for (int id : {313, 315, 343, 317, 322, 323}) {
            QVERIFY(frame.Ribbon()->Command(id)->isEnabled());
        }
    }

    void commandsRefuseWhileAJobRuns() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        app.running.Set(1);
        ModalAnswerer answerer;
        for (int id : {313, 315, 343, 317}) {
            frame.Ribbon()->Command(id)->trigger();
        }
        QCOMPARE(answerer.Texts(), QStringList(4, kStopFirst));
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
        QCOMPARE(answerer.boxes.size(), 5);
        QCOMPARE(answerer.Texts().last(),
                 QStringLiteral("Quillborough Vellumport help file not found, please re-install the software. "));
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
        QCOMPARE(answerer.boxes[0].text, QStringLiteral("Are you sure to stop the running process?"));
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

    void logPaneAppendsWithoutScrolling() {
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
        QCoreApplication::processEvents();
        QScrollBar* bar = frame.LogList()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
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
        frame.listJob = [&](CMainFrame& host) {
            ++runs;
            while (host.running.IsRunning()) {
                host.SetStatusText(QStringLiteral("listing"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        ModalAnswerer answerer;
        ClickLabel(frame, first);
        QTRY_COMPARE(runs.load(), 1);
        ClickLabel(frame, second);
        QCOMPARE(answerer.Texts(), QStringList{kStopFirst});
        QCOMPARE(frame.sources.selectedFolderItem, first);
        QCOMPARE(frame.folderTreeModel.ItemAt(frame.FolderTree()->HighlightedItem()), first);
        QCOMPARE(runs.load(), 1);
        app.running.Set(0);
        QTRY_VERIFY(!frame.WorkerAlive());
    }

    void openRightAfterStopWaitsForTheStoppedWorker() {
        vp::ui::ApplicationState app;
        CMainFrame frame(app);
        frame.show();
        const vp::TreeItem folder = AddFolder(frame, QStringLiteral("Inbox.mbox"));
        frame.listJob = [](CMainFrame& host) {
            while (host.running.IsRunning()) {
                host.SetStatusText(QStringLiteral("listing"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Winding up takes a while and still reports through the window.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            host.AppendLog(QStringLiteral("wound up"));
        };
        ModalAnswerer answerer;
        QStringList logWhenDialogOpened;
        answerer.onDialog = [&](QDialog* dialog) {
            logWhenDialogOpened = frame.LogList()->Lines();
            dialog->reject();
        };
        ClickLabel(frame, folder);
        QTRY_VERIFY(frame.Ribbon()->Command(vp::ID_STOP)->isEnabled());
        frame.Ribbon()->Command(vp::ID_STOP)->trigger();  // answered Yes
        QCOMPARE(app.running.Get(), 0);
        QVERIFY(frame.WorkerAlive());
        frame.Ribbon()->Command(vp::ID_OPEN_SOURCE)->trigger();
        QCOMPARE(logWhenDialogOpened, QStringList{QStringLiteral("wound up")});
        QVERIFY(!frame.WorkerAlive());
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
        frame.OutputTabs()->setCurrentIndex(1);
        std::atomic<bool> sawFlag{false};
        std::atomic<bool> sawProgress{false};
        frame.scanJob = [&](CMainFrame& host) {
            sawFlag = host.running.IsRunning();
            host.RunOnUi([&] {
                sawProgress = host.ProgressBar()->isVisible() && host.ProgressBar()->maximum() == 1000 &&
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
        QCOMPARE(app.chosenTempPath, dir.path());
        QCOMPARE(frame.CaptionBar()->text(), mailbox);
        QCOMPARE(frame.LogList()->Lines(), QStringList{mailbox + QStringLiteral(" File is selected.")});
        QCOMPARE(frame.OutputTabs()->currentIndex(), 0);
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
