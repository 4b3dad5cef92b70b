// The real program under a virtual display: start-up, Open through the dialog, the scan, a
// click on the folder label, the listed rows and status text, sorting and filtering, Stop
// during a long listing, and Open right after Stop. Run with xvfb-run (see CMakeLists.txt).
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/workspace.h"
#include "modal_answerer.h"
#include "ui/caption_bar.h"
#include "ui/filter_header_view.h"
#include "ui/folder_tree_view.h"
#include "ui/main_frame.h"
#include "ui/message_filter_proxy.h"
#include "ui/ribbon_bar.h"
#include "ui/splash_screen_ex.h"
#include "ui/start_up.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

namespace {

// Exact text of the notice that ends a scan. OpenThroughTheDialog expects it to be the only
// answered message box, so any other box during an Open fails there.
const QString kScanDone = QStringLiteral(
    "Scanning process completed for selected file, click on folder to see recovered email items.");

// Total message count of the long mailbox. Both the folder label "Long.mbox(N)" and the "of N
// messages" log line are built from it, and the later tests reuse the folder it produced.
constexpr int kLongMessages = 200000;

// An mbox of count small messages.
void WriteLongMailbox(const QString& path, int count) {
    // QVERIFY inside this void helper records the failure but only returns from the helper, so the
    // calling test carries on to its own checks.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The whole mailbox is built in memory and written in one call; at roughly two hundred bytes a
    // message, 200000 messages come to tens of megabytes.
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // Each message is an mbox "From " separator line, headers, a blank line, a one-line body
        // and a blank line; for i = 0 the number n is "1", so subjects run from "Message number 1"
        // upwards.
        text += "From sender" + n + "@example.org Mon Jan  5 09:12:00 2004\n";
        text += "From: Sender " + n + " <sender" + n + "@example.org>\n";
        text += "To: archive@example.org\nSubject: Message number " + n + "\n";
        text += "Date: Mon, 5 Jan 2004 09:12:00 +0000\n\nBody of message " + n + ".\n\n";
    }
    file.write(text);
}

// The xcb platform name means Qt talks to an X server, which both the window exposure checks and
// xdotool rely on.
bool RunsUnderX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace

// Slots run in declaration order and share one started application through running_ and frame_:
// the start-up test creates it, the following tests reuse its window and folder tree, and the last
// test releases it.
class EndToEndTest : public QObject {
    Q_OBJECT

private:
    // Holds the copied and generated mailboxes and is given as the temp path in the file dialog;
    // it is removed with the test object.
    QTemporaryDir dir_;
    vp::ui::ApplicationState state_;
    // Owns the started application. Assigning an empty value releases it, which is why frame_ is
    // cleared together with it.
    vp::ui::RunningApplication running_;
    // Non-owning pointer into running_, null until start-up succeeds, so every later test checks
    // it first.
    CMainFrame* frame_ = nullptr;

    // Presses Open and fills the "Select File" dialog with path; returns the boxes seen
    // until the scan finished (the completion notice is answered).
    void OpenThroughTheDialog(const QString& path) {
        ModalAnswerer answerer;
        // Only the file selection dialog is filled in here; any other dialog returns untouched
        // from this callback.
        answerer.onDialog = [&](QDialog* dialog) {
            auto* select = qobject_cast<vp::ui::CTarnellFileSettingDlg*>(dialog);
            if (select == nullptr) {
                return;
            }
            // The path is typed with key clicks, going through the edit's normal input handling,
            // while the temp path is set directly to the test's temporary directory.
            QTest::keyClicks(select->FilePathEdit(), path);
            select->TempPathEdit()->setText(dir_.path());
            QTest::mouseClick(select->OkButton(), Qt::LeftButton);
        };
        QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_OPEN_SOURCE), Qt::LeftButton);
        // 30 seconds leaves room for the scan of the 200000-message mailbox, which is slower than
        // the three-message fixture.
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        // Texts() must equal exactly the completion notice, so any extra message box during the
        // Open fails the comparison.
        QTRY_COMPARE(answerer.Texts(), QStringList{kScanDone});
    }

    // Walks the tree from the root with GetNextItem and returns the first item whose text matches;
    // kNoTreeItem when none does. Labels take the form name(count), e.g. "Inbox.mbox(3)".
    vp::TreeItem FolderItemLabelled(const QString& label) {
        auto& tree = frame_->folderTreeModel;
        for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
             item = tree.GetNextItem(item)) {
            if (tree.GetItemText(item) == label) {
                return item;
            }
        }
        return vp::kNoTreeItem;
    }

    void ClickLabel(vp::TreeItem item) {
        vp::ui::CFolderTreeView* tree = frame_->FolderTree();
        const QModelIndex index = frame_->folderTreeModel.IndexOf(item);
        // The view's index is rebuilt from the item's row and its parent's row under the root,
        // then scrolled into view, so the label rectangle is on screen when the click lands at its
        // center.
        tree->scrollTo(
            tree->model()->index(index.row(), 0, tree->model()->index(index.parent().row(), 0)));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->LabelRect(index).center());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // A skip in initTestCase skips every test of the class.
        if (!RunsUnderX11()) {
            QSKIP("needs a display server: run under xvfb-run");
        }
    }

    void startsUpWithSplashAndEmptiedWorkspace() {
        // TempFolder is joined to the file name without a separator, so it is taken to end with
        // one. A file and a subfolder are seeded so the emptiness check below proves start-up
        // removed both kinds of entry.
        const QString workspace = vp::Workspace::TempFolder();
        QVERIFY(!workspace.isEmpty());
        QFile leftover(workspace + QStringLiteral("TmpLeftover.eml"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        QDir(workspace).mkdir(QStringLiteral("stale"));

        running_ = vp::ui::StartUp(state_);
        frame_ = running_.frame.get();
        QVERIFY(frame_ != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(frame_));
        // Hidden is in the filter, so a leftover dotfile would also fail the check.
        QVERIFY(QDir(workspace).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // The splash shows without holding anything up, then goes by itself.
        auto* splash = frame_->findChild<vp::ui::CSplashScreenEx*>();
        QVERIFY(splash != nullptr);
        QVERIFY(splash->isVisible());
        QVERIFY(frame_->isVisible());
        // The splash is looked up as a child of the frame each time; once it has gone by itself it
        // can no longer be found, which is waited for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(frame_->findChild<vp::ui::CSplashScreenEx*>() == nullptr, 5000);
        QCOMPARE(frame_->CaptionBar()->text(), QStringLiteral("Quillborough Vellumport v2.0"));
    }

    void opensAMailboxAndListsIt() {
        QVERIFY(frame_ != nullptr);
        const QString mailbox = dir_.filePath(QStringLiteral("Inbox.mbox"));
        QVERIFY(QFile::copy(QStringLiteral(VP_FIXTURES_DIR "/ui/Inbox.mbox"), mailbox));
        OpenThroughTheDialog(mailbox);
        // The fixture holds three messages, hence the "(3)" suffix on the folder label.
        const vp::TreeItem folder = FolderItemLabelled(QStringLiteral("Inbox.mbox(3)"));
        QVERIFY(folder != vp::kNoTreeItem);
        QCOMPARE(frame_->LogList()->Lines().first(),
                 mailbox + QStringLiteral(" File is selected."));
        // With the scan over, no worker runs, so the progress bar is hidden and Stop is disabled.
        QVERIFY(!frame_->ProgressBar()->isVisible());
        QVERIFY(!frame_->Ribbon()->Command(vp::ID_STOP)->isEnabled());

        ClickLabel(folder);
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        vp::ui::CTarnellGridCtrl* grid = frame_->MessageGrid();
        QCOMPARE(grid->model()->rowCount(), 3);
        // Once a listing is complete the caption shows only the row count; while it runs it shows
        // "[rows / total]", as the Stop test checks.
        QCOMPARE(frame_->CaptionBar()->text(), QStringLiteral("mbox [3]"));
        const QStringList log = frame_->LogList()->Lines();
        QVERIFY(log.contains(QStringLiteral("Please wait while mbox folder is scanning....")));
        QVERIFY(log.contains(QStringLiteral("Displaying email items.")));
        QCOMPARE(log.last(), QStringLiteral("Click on emails items to see preview."));
        // These reads go through the grid's model, so row numbers follow its current sort and
        // filter; here nothing is sorted or filtered yet.
        QCOMPARE(grid->model()->index(0, 5).data().toString(), QStringLiteral("Quarterly figures"));
        QCOMPARE(grid->model()->index(2, 2).data().toString(), QStringLiteral("Yes"));
        QCOMPARE(grid->model()->index(1, 2).data().toString(), QString());

        // Sort by "Subject", then filter "From" on "carol".
        QHeaderView* header = grid->horizontalHeader();
        // The click lands 40 pixels into section 5 and near the header's top edge, which sorts on
        // that column ascending.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(5) + 40, 6));
        QCOMPARE(grid->model()->index(0, 5).data().toString(), QStringLiteral("Archive tidy-up"));
        // RowNumber maps a sorted row back through the proxy; the first row after sorting reports
        // 2.
        QCOMPARE(grid->Proxy()->RowNumber(grid->model()->index(0, 0)), 2);
        // Filtering takes effect while typing, without Enter, leaving one row whose RowNumber is
        // 1.
        QTest::keyClicks(grid->Header()->FilterBox(4), QStringLiteral("bob"));
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(grid->Proxy()->RowNumber(grid->model()->index(0, 0)), 1);
        grid->Header()->FilterBox(4)->clear();
        QCOMPARE(grid->model()->rowCount(), 3);
        // Clearing the box restores all three rows, and a sort section of -1 removes the sort so
        // the window is left unsorted.
        header->setSortIndicator(-1, Qt::AscendingOrder);

        // The picture the README shows.
        const QString shot = qEnvironmentVariable("VP_SCREENSHOT");
        // The window is grabbed and saved only when VP_SCREENSHOT names a path.
        if (!shot.isEmpty()) {
            QVERIFY(frame_->grab().save(shot));
        }
    }

    void stopEndsALongListing() {
        QVERIFY(frame_ != nullptr);
        const QString mailbox = dir_.filePath(QStringLiteral("Long.mbox"));
        // Long enough that the listing, which takes rows in batches, is still running when Stop
        // is pressed on the slowest machine that runs this.
        WriteLongMailbox(mailbox, kLongMessages);
        OpenThroughTheDialog(mailbox);
        const vp::TreeItem folder =
            FolderItemLabelled(QStringLiteral("Long.mbox(%1)").arg(kLongMessages));
        QVERIFY(folder != vp::kNoTreeItem);

        ClickLabel(folder);
        // Waiting for at least 20 rows shows the listing is under way before the caption and
        // controls are checked.
        QTRY_VERIFY(frame_->messageList.RowCount() >= 20);
        QVERIFY(frame_->Ribbon()->Command(vp::ID_STOP)->isEnabled());
        QVERIFY(frame_->ProgressBar()->isVisible());
        QVERIFY(frame_->CaptionBar()->text().startsWith(QStringLiteral("mbox [")));
        QVERIFY(frame_->CaptionBar()->text().endsWith(QStringLiteral(" / %1]").arg(kLongMessages)));
        {
            // Scoped to this block, so it answers only the Stop confirmation.
            ModalAnswerer answerer;  // "Are you sure to stop the running process?" -> Yes
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_STOP), Qt::LeftButton);
            QCOMPARE(answerer.Texts(),
                     QStringList{QStringLiteral("Are you sure to stop the running process?")});
        }
        // The wait covers the worker winding down after Stop is confirmed.
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        const int rows = frame_->messageList.RowCount();
        // A count below the total shows the listing was cut short; the caption then drops the
        // total, e.g. "mbox [1234]".
        QVERIFY(rows < kLongMessages);
        QCOMPARE(frame_->CaptionBar()->text(), QStringLiteral("mbox [%1]").arg(rows));
        // The log says the listing was stopped, and how far it came, before its last line.
        const QStringList log = frame_->LogList()->Lines();
        QCOMPARE(log.last(), QStringLiteral("Click on emails items to see preview."));
        // With rows 1234 this line reads "Stopped by the user after 1234 of 200000 messages."
        QCOMPARE(log[log.size() - 2], QStringLiteral("Stopped by the user after %1 of %2 messages.")
                                          .arg(rows)
                                          .arg(kLongMessages));
        QVERIFY(!frame_->Ribbon()->Command(vp::ID_STOP)->isEnabled());
        QVERIFY(!frame_->ProgressBar()->isVisible());
    }

    // Repeats the long listing but calls OnStop and OnOpenSource directly, back to back, so the
    // Open dialog must appear only after the worker ended and the caption reached its final value.
    void openRightAfterStopWaitsForTheListToWindUp() {
        QVERIFY(frame_ != nullptr);
        const vp::TreeItem folder =
            FolderItemLabelled(QStringLiteral("Long.mbox(%1)").arg(kLongMessages));
        // The spy proves the click produced exactly one display request, so the listing is a
        // single fresh run.
        QSignalSpy clicked(frame_->FolderTree(), &vp::ui::CFolderTreeView::displayItemsRequested);
        ClickLabel(folder);
        QCOMPARE(clicked.count(), 1);
        // Checked right after the click, so the worker must already be running when the click
        // returns.
        QVERIFY(frame_->WorkerAlive());
        QTRY_VERIFY(frame_->messageList.RowCount() >= 20);
        ModalAnswerer answerer;
        bool workerGoneWhenDialogOpened = false;
        QString finalStatusWhenDialogOpened;
        // Records the state at the moment the Open dialog appears, then rejects the dialog so no
        // new scan begins.
        answerer.onDialog = [&](QDialog* dialog) {
            workerGoneWhenDialogOpened = !frame_->WorkerAlive();
            finalStatusWhenDialogOpened = frame_->CaptionBar()->text();
            dialog->reject();
        };
        frame_->OnStop();  // answered Yes
        frame_->OnOpenSource();
        QVERIFY(workerGoneWhenDialogOpened);
        QCOMPARE(finalStatusWhenDialogOpened,
                 QStringLiteral("mbox [%1]").arg(frame_->messageList.RowCount()));
        // As in OpenThroughTheDialog, the dialog handled through onDialog does not appear in
        // Texts(), leaving only the stop confirmation.
        QCOMPARE(answerer.Texts(),
                 QStringList{QStringLiteral("Are you sure to stop the running process?")});
    }

    // Last: xdotool's key press can reach this process's windows too (the server gives keys
    // to the window under the pointer), where it would answer a later test's message box.
    void realProgramRefusesASecondCopy() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("xdotool is not installed");
        }
        // This process's window goes first, and its hold on the single instance with it: the
        // program started next is the first copy.
        running_ = {};
        frame_ = nullptr;
        const QString program = QStringLiteral(VP_BIN_DIR "/vellumport");
        QProcess first;
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // The window appears with the application title.
        QProcess search;
        // --sync makes xdotool wait until a visible window with this title exists; the anchored
        // pattern excludes titles that merely contain the application name.
        search.start(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Quillborough Vellumport v2.0$")});
        QVERIFY(search.waitForFinished(20000));
        const QStringList firstWindows =
            QString::fromLocal8Bit(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!firstWindows.isEmpty());
        QProcess owner;
        owner.start(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowpid"), firstWindows.first()});
        QVERIFY(owner.waitForFinished(5000));
        // getwindowpid proves the found window belongs to the process just started.
        QCOMPARE(owner.readAllStandardOutput().trimmed().toLongLong(), first.processId());
        // Lists the visible window ids of one process; it returns an empty list when there are
        // none or when xdotool produced no output within five seconds.
        const auto visibleWindowsOf = [](qint64 pid) {
            QProcess list;
            list.start(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(pid)});
            list.waitForFinished(5000);
            return QString::fromLocal8Bit(list.readAllStandardOutput())
                .split(u'\n', Qt::SkipEmptyParts);
        };
        // A second copy given a file hands it to the first, which opens it (its scan ends
        // in the completion box), and ends at once without a window of its own.
        const QString handed = dir_.filePath(QStringLiteral("handed.mbox"));
        WriteLongMailbox(handed, 3);
        // The first copy's window count before the hand-over; a new window appearing afterwards is
        // taken as its completion box.
        const qsizetype firstWindowCount = visibleWindowsOf(first.processId()).size();
        QProcess withFile;
        withFile.start(program, {handed});
        QVERIFY(withFile.waitForFinished(20000));
        // The copy that hands over its file must end with exit code 0.
        QCOMPARE(withFile.exitCode(), 0);
        QStringList firstWindowsNow;
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstWindowsNow = visibleWindowsOf(first.processId())).size() > firstWindowCount,
            30000);
        // Each window absent before the hand-over is sent Return, answering the completion box.
        for (const QString& window : firstWindowsNow) {
            if (!firstWindows.contains(window)) {
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("key"), QStringLiteral("--window"), window,
                                   QStringLiteral("Return")});
            }
        }
        // A second copy shows its message box and ends with a failure once it is answered.
        QProcess second;
        second.start(program, {});
        QVERIFY(second.waitForStarted());
        QStringList windows;
        // The lambda reruns on every poll, refreshing windows until the second copy shows one.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QProcess again;
                again.start(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), QString::number(second.processId())});
                again.waitForFinished(5000);
                windows = QString::fromLocal8Bit(again.readAllStandardOutput())
                              .split(u'\n', Qt::SkipEmptyParts);
                return !windows.isEmpty();
            }(),
            30000);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("--window"), windows.first(),
                           QStringLiteral("Return")});
        // If Return does not end it within five seconds, the process is killed and reaped before
        // the test fails, so no stray copy remains.
        if (!second.waitForFinished(5000)) {
            second.kill();
            second.waitForFinished();
            QFAIL("the second copy did not end after its message");
        }
        // The refused copy ends with exit code 1, while the first must still be running; the first
        // is then killed.
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        QVERIFY(first.waitForFinished(5000));
    }

    // Releases the application when a test left it running, e.g. when the last test was skipped.
    void cleanupTestCase() { running_ = {}; }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
