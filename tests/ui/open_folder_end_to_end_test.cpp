// Open Folder in the real window under a virtual display: the folder chosen in its dialog,
// its mailboxes nested in the tree with their counts, a mailbox listed by a click on its
// label, the whole folder ticked by its top item and saved into nested Notes folders (read
// back with vellumport-cli nsf dump), and a folder without mail refused with a message box.
// Takes a picture of the window (open-folder.png in VP_SCREENSHOT_DIR) when that is set.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include "mail_collections.h"
#include "mailbox/collection_scan_job.h"
#include "modal_answerer.h"
#include "ui/dialogs/save_output_dialog.h"
#include "ui/folder_tree_view.h"
#include "ui/main_frame.h"
#include "ui/ribbon_bar.h"
#include "ui/splash_screen_ex.h"
#include "ui/start_up.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

// initTestCase starts the real program once, and every slot then drives that same window in
// declaration order. savesTheTickedFolderIntoNestedNotesFolders relies on the tree left by
// opensTheFolderAsANestedTree, and refusesAFolderWithoutMail relies on the item count left behind.
class OpenFolderEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The Mail tree built in initTestCase, holding a Thunderbird-style "Local Folders" and a
    // "Maildir".
    QString mail_;
    vp::ui::ApplicationState state_;
    // running_ owns what StartUp created; frame_ points into it and stays valid until
    // cleanupTestCase resets running_.
    vp::ui::RunningApplication running_;
    CMainFrame* frame_ = nullptr;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Walks the items in GetNextItem order from the root and returns the first one whose text
    // matches exactly, count suffix included (for example "Work(1)"). Returns kNoTreeItem when no
    // item matches.
    vp::TreeItem Item(const QString& label) const {
        const auto& tree = frame_->folderTreeModel;
        for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
             item = tree.GetNextItem(item)) {
            if (tree.GetItemText(item) == label) {
                return item;
            }
        }
        return vp::kNoTreeItem;
    }

    // The item is selected and scrolled into view before its rectangle is taken, so the returned
    // centre lies inside the viewport and a click there lands on the check box or the label.
    QPoint ItemPoint(vp::TreeItem item, bool checkBox) {
        vp::ui::CFolderTreeView* tree = frame_->FolderTree();
        const QModelIndex index = frame_->folderTreeModel.IndexOf(item);
        tree->SelectItem(index);
        tree->scrollTo(tree->currentIndex());
        return (checkBox ? tree->CheckBoxRect(index) : tree->LabelRect(index)).center();
    }

    // Open Folder through its ribbon button and dialog; the message boxes it showed.
    QStringList OpenFolder(const QString& folder) {
        ModalAnswerer answerer;
        // The callback runs on every tick while a dialog is open. Once the path edit already holds
        // folder, OK has been clicked, so later ticks do nothing. Dialogs of any other type are
        // ignored.
        answerer.onDialog = [&](QDialog* dialog) {
            auto* select = qobject_cast<vp::ui::CTarnellFileSettingDlg*>(dialog);
            if (select == nullptr || select->FilePathEdit()->text() == folder) {
                return;
            }
            QCOMPARE(select->windowTitle(), QStringLiteral("Select Folder"));
            select->FilePathEdit()->setText(folder);
            // The temp path is set to dir_, so the program's working files stay inside the test's
            // own folder.
            select->TempPathEdit()->setText(dir_.path());
            QTest::mouseClick(select->OkButton(), Qt::LeftButton);
        };
        QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_OPEN_FOLDER), Qt::LeftButton);
        // The QTRY macros return void on failure, which OpenFolder cannot do because it returns a
        // QStringList; the lambda gives them a void function to return from.
        [&] {
            // Both outcomes end with one box, either the scan summary or the refusal, so the wait
            // is for the worker to end and a box to have been answered.
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive() && !answerer.boxes.isEmpty(), 30000);
        }();
        return answerer.Texts();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The clicks and the window grab need a real X display; under any other platform plugin
        // the whole case is skipped.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs a display server: run under xvfb-run");
        }
        mail_ = Path(QStringLiteral("Mail"));
        QVERIFY(vp::test::MakeThunderbirdTree(mail_ + QLatin1String("/Local Folders")));
        QVERIFY(vp::test::MakeMaildir(mail_ + QLatin1String("/Maildir")));
        running_ = vp::ui::StartUp(state_);
        frame_ = running_.frame.get();
        QVERIFY(frame_ != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(frame_));
        // The next tests start only after no splash-screen child remains on the frame.
        QTRY_VERIFY_WITH_TIMEOUT(frame_->findChild<vp::ui::CSplashScreenEx*>() == nullptr, 5000);
    }

    // Checks the command's caption, shortcut and tooltip, then its position by x coordinate: after
    // Open and before Stop.
    void theButtonSitsBesideOpen() {
        QAction* command = frame_->Ribbon()->Command(vp::ID_OPEN_FOLDER);
        QVERIFY(command != nullptr);
        QCOMPARE(command->text(), QStringLiteral("Open Folder"));
        QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
        QVERIFY(command->toolTip().contains(QStringLiteral("folder of mail")));
        const int open = frame_->Ribbon()->Button(vp::ID_OPEN_SOURCE)->x();
        const int folder = frame_->Ribbon()->Button(vp::ID_OPEN_FOLDER)->x();
        QVERIFY(folder > open);
        QVERIFY(folder < frame_->Ribbon()->Button(vp::ID_STOP)->x());
    }

    void opensTheFolderAsANestedTree() {
        const QStringList boxes = OpenFolder(mail_);
        // The summary box reports eight mailboxes, which is the number of folders listed in the
        // expected map further down.
        QCOMPARE(boxes, QStringList{vp::CollectionScannedText(8)});
        const auto& tree = frame_->folderTreeModel;
        const vp::TreeItem top = tree.GetRootItem();
        // The top item is labelled with the chosen folder path itself, not with a count.
        QCOMPARE(tree.GetItemText(top), mail_);
        // Nesting follows the folders on disk: Clients(3) lies under Work(1), which lies under
        // Inbox(2).
        QCOMPARE(tree.GetItemText(tree.GetParentItem(Item(QStringLiteral("Clients(3)")))),
                 QStringLiteral("Work(1)"));
        QCOMPARE(tree.GetItemText(tree.GetParentItem(Item(QStringLiteral("Work(1)")))),
                 QStringLiteral("Inbox(2)"));
        QCOMPARE(tree.GetItemText(tree.GetParentItem(Item(QStringLiteral("Sent(1)")))),
                 QStringLiteral("Maildir(3)"));
        // The first top-level row is expanded, so its children are visible without a click.
        QVERIFY(frame_->FolderTree()->isExpanded(frame_->FolderTree()->model()->index(0, 0)));
        QVERIFY(
            frame_->LogList()->Lines().contains(mail_ + QStringLiteral(" Folder is selected.")));

        // A click on a mailbox's label lists it as for a file.
        QTest::mouseClick(frame_->FolderTree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          ItemPoint(Item(QStringLiteral("Maildir(3)")), false));
        // The grid fills while the listing runs. The test waits for three rows and then for the
        // worker to end, so that no row is still being added.
        QTRY_COMPARE_WITH_TIMEOUT(frame_->MessageGrid()->model()->rowCount(), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        QStringList subjects;
        for (int row = 0; row < 3; ++row) {
            subjects.append(frame_->MessageGrid()->model()->index(row, 5).data().toString());
        }
        // The subjects appear in the order in which the mailbox listed them; the grid is not
        // sorted.
        QCOMPARE(subjects, (QStringList{QStringLiteral("Read one"), QStringLiteral("New one"), QStringLiteral("Trashed one")}));

        // The picture is taken only when VP_SCREENSHOT_DIR is set. The short wait lets the window
        // repaint, and the grab covers the frame's screen area, borders included.
        const QString shots = qEnvironmentVariable("VP_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(300);
            const QRect area = frame_->frameGeometry();
            QVERIFY(QGuiApplication::primaryScreen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(QDir(shots).filePath(QStringLiteral("open-folder.png"))));
        }
    }

    void savesTheTickedFolderIntoNestedNotesFolders() {
        // A click on the top item's check box ticks the whole tree; the check on Clients(3) shows
        // that it reached the deepest level.
        QTest::mouseClick(frame_->FolderTree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          ItemPoint(frame_->folderTreeModel.GetRootItem(), true));
        QCOMPARE(frame_->folderTreeModel.ItemCheckState(Item(QStringLiteral("Clients(3)"))),
                 Qt::Checked);
        const QString target = Path(QStringLiteral("Converted"));
        QVERIFY(QDir().mkpath(target));
        {
            ModalAnswerer answerer;
            // On the first tick the save dialog's folder edit is empty and gets the target typed
            // into it; on later ticks the "ok" button is clicked. Any other dialog is ignored.
            answerer.onDialog = [&](QDialog* dialog) {
                auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog);
                if (save == nullptr) {
                    return;
                }
                if (save->FolderEdit()->text().isEmpty()) {
                    QTest::keyClicks(save->FolderEdit(), target);
                    return;
                }
                QTest::mouseClick(save->findChild<QPushButton*>(QStringLiteral("ok")),
                                  Qt::LeftButton);
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_SAVE_OUTPUT), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive() && answerer.boxes.size() == 1, 60000);
            // 12 is the sum of the documents in the expected map, 1+2+1+3+0+2+1+1 = 11, plus the
            // trashed Maildir message that is stored in ($Trash).
            QVERIFY(answerer.Texts().first().contains(QStringLiteral("Messages saved: 12")));
        }
        QStringList databases;
        // The save creates one folder under target, and that folder holds Output.nsf; exactly one
        // such folder is expected.
        for (const QFileInfo& made :
             QDir(target).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            databases.append(made.filePath() + QStringLiteral("/Output.nsf"));
        }
        QCOMPARE(databases.size(), 1);
        QProcess cli;
        // VP_BIN_DIR is a macro holding a string literal, so it joins "/vellumport-cli" into a
        // single path at compile time.
        cli.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"),
                  {QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"),
                   databases.first()});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        std::map<QString, qsizetype> folders;
        const QJsonObject root = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        // Folders whose names start with "(", such as ($Trash), are left out of the count; every
        // other folder maps to its number of documents.
        for (const QJsonValue folder : root.value(QStringLiteral("folders")).toArray()) {
            const QString name = folder[QStringLiteral("name")].toString();
            if (!name.startsWith(u'(')) {
                folders[name] = folder[QStringLiteral("documents")].toArray().size();
            }
        }
        // Nested folders are named with backslash separators relative to Mail. An empty folder
        // such as Trash still exists, with 0 documents.
        const std::map<QString, qsizetype> expected = {
            {QStringLiteral("Local Folders\\Archive\\2019.mbox"), 1},
            {QStringLiteral("Local Folders\\Inbox"), 2},
            {QStringLiteral("Local Folders\\Inbox\\Work"), 1},
            {QStringLiteral("Local Folders\\Inbox\\Work\\Clients"), 3},
            {QStringLiteral("Local Folders\\Trash"), 0},
            {QStringLiteral("Maildir"), 2},  // its trashed message is in ($Trash)
            {QStringLiteral("Maildir\\Lists\\Qt\u00e4"), 1},
            {QStringLiteral("Maildir\\Sent"), 1},
        };
        // The whole map is compared, so both a missing folder and an extra folder fail the test.
        QVERIFY(folders == expected);
    }

    void refusesAFolderWithoutMail() {
        const QString empty = Path(QStringLiteral("Pictures"));
        // The folder holds only a three-byte a.jpg, so the scan finds no mailbox in it.
        QVERIFY(vp::test::WriteTreeFile(empty + QLatin1String("/a.jpg"), QByteArray("\xFF\xD8\xFF", 3)));
        const int items = frame_->folderTreeModel.GetCount();
        QCOMPARE(OpenFolder(empty),
                 QStringList{QStringLiteral("No mailbox found in %1.").arg(empty)});
        // The refused folder adds no items to the tree.
        QCOMPARE(frame_->folderTreeModel.GetCount(), items);
    }

    // Resetting running_ releases what StartUp returned, so the frame is destroyed while the
    // application object still exists.
    void cleanupTestCase() { running_ = {}; }
};

QTEST_MAIN(OpenFolderEndToEndTest)
#include "open_folder_end_to_end_test.moc"
