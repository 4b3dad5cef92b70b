// The whole conversion road in the real program under a virtual display: Open through the
// dialog, the folder listed by a click on its label, a message previewed by a click on its
// row (header band and the page the browser shows), the ticked folder saved into a new Notes
// database (read back with vellumport-cli nsf dump and compared with what vellumport-cli
// convert makes), and the Export report and the saved log compared with what vellumport-cli
// list writes for the same mailbox. With VP_SCREENSHOT_DIR set it also takes the docs'
// pictures of the window. Run with xvfb-run (see CMakeLists.txt).
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringDecoder>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "commands/dxl_export_command.h"
#include "modal_answerer.h"
#include "numbered_mailbox.h"
#include "reports/list_report.h"
#include "reports/log_file.h"
#include "ui/dialogs/desktop_shell.h"
#include "ui/dialogs/save_output_dialog.h"
#include "ui/folder_tree_view.h"
#include "ui/main_frame.h"
#include "ui/output_wnd.h"
#include "ui/preview/quillborough_web_browser.h"
#include "ui/preview/tarnell_static_viewer.h"
#include "ui/ribbon_bar.h"
#include "ui/splash_screen_ex.h"
#include "ui/start_up.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

using vp::test::ModalAnswerer;
using vp::ui::CMainFrame;

namespace {

const QString kScanDone = QStringLiteral(
    "Scanning process completed for selected file, click on folder to see recovered email items.");
const QString kFolderLabel = QStringLiteral("Projects.mbox(4)");
const QString kFolderName = QStringLiteral("Projects.mbox");
constexpr int kSubjectColumn = 5;

// The messages of tests/fixtures/ui/Projects.mbox, in mailbox order.
struct Message {
    QString subject;
    QString from;
    QString bodyText;  // a piece of the text the reader sees
    QStringList attachments;
};

const QList<Message>& Messages() {
    static const QList<Message> messages = {
        {QStringLiteral("Kick-off on Monday"),
         QStringLiteral("\"Dana Field\" <dana@example.org>"),
         QStringLiteral("the kick-off is on Monday at ten in the blue room."),
         {}},
        {QStringLiteral("Site plan for the north wing"),
         QStringLiteral("\"Erik Lund\" <erik@example.org>"),
         QStringLiteral("The north wing plan moves the stairs to the east side."),
         {}},
        {QStringLiteral("Budget draft <v2>"),
         QStringLiteral("\"Fiona Grant\" <fiona@example.org>"),
         QStringLiteral("The second budget draft is attached as a table."),
         {QStringLiteral("budget.csv")}},
        {QStringLiteral("Grüße from the site"),
         QStringLiteral("\"Günter Müller\" <gus@example.org>"),
         QStringLiteral("The walls are up."),
         {}},
    };
    return messages;
}

bool RunsUnderX11() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// The window's own desktop services, except that the report is not handed to a real browser:
// the address is kept for the test instead.
class KeepOpenedUrls : public vp::ui::DesktopShell {
public:
    using DesktopShell::DesktopShell;
    void OpenUrl(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a saved log or report (UTF-16 little-endian, lines ending in CR LF).
QStringList Utf16Lines(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf16LE);
    QString text = decode(bytes);
    if (text.endsWith(QStringLiteral("\r\n"))) {
        text.chop(2);
    }
    return text.split(QStringLiteral("\r\n"));
}

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs vellumport-cli with a scratch folder of its own, so that it never touches the window's.
CliRun RunCli(const QStringList& args, const QString& tempFolder) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tempFolder);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"), args);
    CliRun run;
    if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit) {
        cli.kill();
        cli.waitForFinished();
        return run;
    }
    run.exitCode = cli.exitCode();
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    return run;
}

// The databases a save into a new database made inside folder (each in a folder of its own).
QStringList NewDatabasesIn(const QString& folder) {
    QStringList databases;
    for (const QFileInfo& made : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& file :
             QDir(made.filePath()).entryInfoList({QStringLiteral("*.nsf")}, QDir::Files)) {
            databases.append(file.filePath());
        }
    }
    return databases;
}

// What nsf dump --json shows of a database, one compact JSON text per part: the title, the
// design, the folders, then each document without its unique id (made afresh for each one).
QStringList DumpParts(const QByteArray& json) {
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const auto compact = [](const QJsonValue& value) {
        return QString::fromUtf8(
            value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    };
    QStringList parts{root.value(QStringLiteral("title")).toString(),
                      compact(root.value(QStringLiteral("design"))),
                      compact(root.value(QStringLiteral("folders")))};
    for (const QJsonValue document : root.value(QStringLiteral("documents")).toArray()) {
        QJsonObject withoutId = document.toObject();
        withoutId.remove(QStringLiteral("unid"));
        parts.append(compact(withoutId));
    }
    return parts;
}

// What the screen shows in a rectangle of global coordinates.
QImage ScreenArea(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// True when the area holds drawn text: enough dark pixels on the page's light background.
bool HasInk(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 96) {
                ++dark;
            }
        }
    }
    return dark > 50;
}

// The text of the page the web view shows, as the engine reports it (empty after 5 s).
QString PageText(QWebEnginePage* page) {
    auto text = std::make_shared<std::optional<QString>>();
    page->toPlainText([text](const QString& plain) { *text = plain; });
    if (!QTest::qWaitFor([&] { return text->has_value(); }, 5000)) {
        return QString();
    }
    return text->value_or(QString());
}

// Puts path into the name box of a file dialog of Qt's own and presses its accept button,
// again on every tick while it stays open (it may refuse until it has read its folder).
void AnswerFileDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (name == nullptr || buttons == nullptr) {
        dialog->reject();  // not Qt's own dialog: the test's QVERIFYs on the file then fail
        return;
    }
    // Set, not typed: typing would open the name box's completion list over the dialog.
    if (name->text() != path) {
        name->setText(path);
    }
    QPushButton* accept = buttons->button(QDialogButtonBox::Save);
    if (accept == nullptr) {
        accept = buttons->button(QDialogButtonBox::Open);
    }
    if (accept != nullptr && accept->isEnabled()) {
        QTest::mouseClick(accept, Qt::LeftButton);
    }
}

}  // namespace

class ConversionEndToEndTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString mailbox_;
    QString shotDir_;
    vp::ui::ApplicationState state_;
    vp::ui::RunningApplication running_;
    CMainFrame* frame_ = nullptr;
    KeepOpenedUrls* shell_ = nullptr;
    // The log lines the Save command added, which a listing alone does not have.
    QStringList saveLogLines_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    vp::TreeItem FolderItem() {
        auto& tree = frame_->folderTreeModel;
        for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
             item = tree.GetNextItem(item)) {
            if (tree.GetItemText(item) == kFolderLabel) {
                return item;
            }
        }
        return vp::kNoTreeItem;
    }

    // The centre of a part of the folder's tree item, scrolled into view.
    QPoint FolderPoint(bool checkBox) {
        vp::ui::CFolderTreeView* tree = frame_->FolderTree();
        const QModelIndex index = frame_->folderTreeModel.IndexOf(FolderItem());
        tree->scrollTo(
            tree->model()->index(index.row(), 0, tree->model()->index(index.parent().row(), 0)));
        return (checkBox ? tree->CheckBoxRect(index) : tree->LabelRect(index)).center();
    }

    // The grid row (as shown) of the message with this subject; -1 when none.
    int GridRowOf(const QString& subject) const {
        const QAbstractItemModel* rows = frame_->MessageGrid()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, kSubjectColumn).data().toString() == subject) {
                return row;
            }
        }
        return -1;
    }

    void ClickGridRow(int row) {
        vp::ui::CTarnellGridCtrl* grid = frame_->MessageGrid();
        const QModelIndex cell = grid->model()->index(row, kSubjectColumn);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(cell).center());
    }

    QRect GlobalRect(const QWidget* widget) const {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        if (!RunsUnderX11()) {
            QSKIP("needs a display server: run under xvfb-run");
        }
        QVERIFY(QDir().mkpath(Path(QStringLiteral("cli-tmp"))));
        mailbox_ = Path(QStringLiteral("Projects.mbox"));
        QVERIFY(QFile::copy(QStringLiteral(VP_FIXTURES_DIR "/ui/Projects.mbox"), mailbox_));
        shotDir_ = qEnvironmentVariable("VP_SCREENSHOT_DIR");

        running_ = vp::ui::StartUp(state_);
        frame_ = running_.frame.get();
        QVERIFY(frame_ != nullptr);
        auto shell = std::make_unique<KeepOpenedUrls>(frame_);
        shell_ = shell.get();
        frame_->shell = std::move(shell);
        QVERIFY(QTest::qWaitForWindowExposed(frame_));
        QTRY_VERIFY_WITH_TIMEOUT(frame_->findChild<vp::ui::CSplashScreenEx*>() == nullptr, 5000);
        // Room for the preview, as a user drags the pane's edge up.
        frame_->resizeDocks({frame_->OutputPane()}, {frame_->height() / 2}, Qt::Vertical);
    }

    void opensAndListsTheMailbox() {
        QVERIFY(frame_ != nullptr);
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* select = qobject_cast<vp::ui::CTarnellFileSettingDlg*>(dialog);
                if (select == nullptr) {
                    return;
                }
                QTest::keyClicks(select->FilePathEdit(), mailbox_);
                select->TempPathEdit()->setText(dir_.path());
                QTest::mouseClick(select->OkButton(), Qt::LeftButton);
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_OPEN_SOURCE), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
            QTRY_COMPARE(answerer.Texts(), QStringList{kScanDone});
        }
        QVERIFY(FolderItem() != vp::kNoTreeItem);

        QTest::mouseClick(frame_->FolderTree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          FolderPoint(false));
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        QCOMPARE(frame_->MessageGrid()->model()->rowCount(), Messages().size());
        for (int i = 0; i < Messages().size(); ++i) {
            QCOMPARE(frame_->MessageGrid()->model()->index(i, kSubjectColumn).data().toString(),
                     Messages()[i].subject);
        }
    }

    // A click on a row shows that message: its header in the band, its attachment names in
    // the list, its body in the page the browser shows.
    void previewsTheClickedRow_data() {
        QTest::addColumn<int>("message");
        QTest::newRow("text with an attachment") << 2;
        QTest::newRow("only HTML") << 1;  // last: the picture shows this one
    }

    void previewsTheClickedRow() {
        QVERIFY(frame_ != nullptr);
        QFETCH(int, message);
        const Message& expected = Messages()[message];
        vp::ui::CTarnellStaticViewer* viewer = frame_->PreviewViewer();
        const int row = GridRowOf(expected.subject);
        QVERIFY(row >= 0);

        // What the browser's area showed before, so that the picture waits for the new page.
        const QImage before =
            shotDir_.isEmpty() ? QImage() : ScreenArea(GlobalRect(viewer->Browser()));
        ClickGridRow(row);
        QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
        QCOMPARE(viewer->subjectLine, expected.subject);
        QCOMPARE(viewer->fromLine, expected.from);
        QCOMPARE(viewer->AttachmentNames(), expected.attachments);
        QWebEnginePage* page = viewer->Browser()->View()->page();
        QTRY_VERIFY_WITH_TIMEOUT(PageText(page).contains(expected.bodyText), 20000);
        for (const Message& other : Messages()) {
            if (&other != &expected) {
                QVERIFY(!PageText(page).contains(other.bodyText));
            }
        }

        if (!shotDir_.isEmpty()) {
            // The user turns to the "File Viewer" tab; the picture waits until the page is drawn.
            QTabBar* tabs = frame_->OutputTabs()->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                              tabs->tabRect(vp::ui::COutputWnd::kViewerTab).center());
            QCOMPARE(frame_->OutputTabs()->currentIndex(), vp::ui::COutputWnd::kViewerTab);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QImage now = ScreenArea(GlobalRect(viewer->Browser()));
                    return HasInk(now) && now != before;
                }(),
                20000);
            QVERIFY(ScreenArea(frame_->frameGeometry())
                        .save(QDir(shotDir_).filePath(QStringLiteral("screenshot-preview.png"))));
        }
    }

    // The arrow key moves to the next row; once the key rests, that row is previewed.
    void arrowKeyPreviewsTheNextRow() {
        QVERIFY(frame_ != nullptr);
        vp::ui::CTarnellStaticViewer* viewer = frame_->PreviewViewer();
        const int row = GridRowOf(Messages()[1].subject);
        QVERIFY(row >= 0 && row + 1 < Messages().size());
        ClickGridRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->subjectLine, Messages()[1].subject, 30000);
        QTRY_VERIFY(!frame_->WorkerAlive());
        ModalAnswerer answerer;
        QTest::keyClick(frame_->MessageGrid(), Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->subjectLine, Messages()[2].subject, 30000);
        QCOMPARE(viewer->AttachmentNames(), Messages()[2].attachments);
        QTRY_VERIFY(!frame_->WorkerAlive());
        QVERIFY(answerer.boxes.isEmpty());
    }

    // A double click on an attachment of the previewed message hands a private copy of it to
    // the desktop; Save As writes it where the user says.
    void opensAndSavesAnAttachment() {
        QVERIFY(frame_ != nullptr);
        vp::ui::CTarnellStaticViewer* viewer = frame_->PreviewViewer();
        QCOMPARE(viewer->AttachmentNames(), QStringList{QStringLiteral("budget.csv")});
        const QByteArray content = "item,cost\nstairs,1200\n";
        QListWidget* list = viewer->AttachmentList();
        QTabBar* tabs = frame_->OutputTabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                          tabs->tabRect(vp::ui::COutputWnd::kViewerTab).center());
        QTRY_VERIFY(list->isVisible());
        const QPoint item = list->visualItemRect(list->item(0)).center();
        shell_->opened.clear();
        // A double click as the window system delivers it: press and release, then the
        // second press as a double click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
        QTRY_COMPARE(shell_->opened.size(), 1);
        const QString opened = shell_->opened.first().toLocalFile();
        QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("budget.csv"));
        QCOMPARE(ReadAll(opened), content);
        // The copy lies in the temporary folder chosen at Open, and only the user can reach it.
        const QFileInfo scratch(QFileInfo(QFileInfo(opened).path()).path());
        QCOMPARE(scratch.path(), dir_.path());
        QVERIFY2(scratch.fileName().startsWith(QStringLiteral("vellumport-open-")),
                 qPrintable(opened));
        QCOMPARE(scratch.permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        const QString saved = Path(QStringLiteral("saved-budget.csv"));
        QVERIFY(frame_->SaveAttachmentAs(0, saved));
        QCOMPARE(ReadAll(saved), content);
        shell_->opened.clear();  // the Export test counts what the desktop was handed
    }

    // Tick the folder, Save into a new database; every message is in the folder named for the
    // mailbox when the database is read back, and vellumport-cli convert makes the same one.
    void savesTheTickedFolderIntoANewDatabase() {
        QVERIFY(frame_ != nullptr);
        QTest::mouseClick(frame_->FolderTree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          FolderPoint(true));
        QCOMPARE(frame_->folderTreeModel.ItemCheckState(FolderItem()), Qt::Checked);
        QVERIFY(frame_->folderTreeModel.TickedItemCount() > 0);

        const QString target = Path(QStringLiteral("Converted"));
        QVERIFY(QDir().mkpath(target));
        const QStringList logBefore = frame_->LogList()->Lines();
        bool shotTaken = false;
        bool newModeAtStart = false;
        QStringList boxTexts;
        {
            ModalAnswerer answerer;
            QElapsedTimer shown;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog);
                if (save == nullptr) {
                    return;
                }
                if (save->FolderEdit()->text().isEmpty()) {
                    newModeAtStart = save->NewModeButton()->isChecked();
                    QTest::keyClicks(save->FolderEdit(), target);
                    shown.start();
                    return;
                }
                if (!shotDir_.isEmpty() && !shotTaken) {
                    if (shown.elapsed() < 700 || !save->windowHandle()->isExposed()) {
                        return;  // let the dialog and the typed path be drawn
                    }
                    const QRect area = frame_->frameGeometry().united(save->frameGeometry());
                    shotTaken = ScreenArea(area).save(
                        QDir(shotDir_).filePath(QStringLiteral("screenshot-save.png")));
                }
                QTest::mouseClick(save->findChild<QPushButton*>(QStringLiteral("ok")),
                                  Qt::LeftButton);
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_SAVE_OUTPUT), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 60000);
            QTRY_COMPARE(answerer.boxes.size(), 1);
            boxTexts = answerer.Texts();
        }
        QVERIFY(newModeAtStart);  // the dialog starts on a new database
        QCOMPARE(shotTaken, !shotDir_.isEmpty());
        saveLogLines_ = frame_->LogList()->Lines().mid(logBefore.size());
        QVERIFY(!saveLogLines_.isEmpty());

        // The new database is the only one inside the chosen folder; the box names it.
        const QStringList databases = NewDatabasesIn(target);
        QCOMPARE(databases.size(), 1);
        QCOMPARE(boxTexts,
                 QStringList{QStringLiteral("Saving process completed.\n\nMessages saved: 4\n"
                                            "Destination: ") +
                             databases.first()});
        QCOMPARE(saveLogLines_.last(),
                 QStringLiteral("Saving process completed, destination folder path is: %1/")
                     .arg(QFileInfo(databases.first()).path()));

        const CliRun dump = RunCli({QStringLiteral("nsf"), QStringLiteral("dump"),
                                    QStringLiteral("--json"), databases.first()},
                                   Path(QStringLiteral("cli-tmp")));
        QCOMPARE(dump.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(dump.out).object();
        QList<qint64> folderDocuments;
        for (const QJsonValue folder : root.value(QStringLiteral("folders")).toArray()) {
            if (folder[QStringLiteral("name")].toString() == kFolderName) {
                for (const QJsonValue id : folder[QStringLiteral("documents")].toArray()) {
                    folderDocuments.append(id.toInteger());
                }
            }
        }
        QStringList subjects;
        for (const QJsonValue document : root.value(QStringLiteral("documents")).toArray()) {
            if (!folderDocuments.contains(document[QStringLiteral("noteId")].toInteger())) {
                continue;
            }
            QString subject;
            QString body;
            for (const QJsonValue item : document[QStringLiteral("items")].toArray()) {
                if (item[QStringLiteral("name")].toString() == QStringLiteral("Subject")) {
                    subject = item[QStringLiteral("value")].toString();
                } else if (item[QStringLiteral("name")].toString() == QStringLiteral("Body")) {
                    body = item[QStringLiteral("value")].toString();
                }
            }
            QStringList attachments;
            for (const QJsonValue attachment : document[QStringLiteral("attachments")].toArray()) {
                attachments.append(attachment[QStringLiteral("name")].toString());
            }
            subjects.append(subject);
            const auto expected =
                std::find_if(Messages().begin(), Messages().end(),
                             [&](const Message& message) { return message.subject == subject; });
            QVERIFY2(expected != Messages().end(), qPrintable(subject));
            QVERIFY2(body.simplified().contains(expected->bodyText), qPrintable(body));
            QCOMPARE(attachments, expected->attachments);
        }
        QStringList expectedSubjects;
        for (const Message& message : Messages()) {
            expectedSubjects.append(message.subject);
        }
        QCOMPARE(subjects, expectedSubjects);

        // vellumport-cli convert makes the same database of the same mailbox.
        const QString cliTarget = Path(QStringLiteral("cli-converted"));
        QVERIFY(QDir().mkpath(cliTarget));
        const CliRun convert =
            RunCli({QStringLiteral("convert"), QStringLiteral("--new"), cliTarget, mailbox_},
                   Path(QStringLiteral("cli-tmp")));
        QCOMPARE(convert.exitCode, 0);
        const QStringList cliDatabases = NewDatabasesIn(cliTarget);
        QCOMPARE(cliDatabases.size(), 1);
        const CliRun cliDump = RunCli({QStringLiteral("nsf"), QStringLiteral("dump"),
                                       QStringLiteral("--json"), cliDatabases.first()},
                                      Path(QStringLiteral("cli-tmp")));
        QCOMPARE(cliDump.exitCode, 0);
        QCOMPARE(DumpParts(dump.out), DumpParts(cliDump.out));
    }

    // Export writes the report the command line writes for the same mailbox, byte for byte,
    // and hands it to the desktop's browser.
    void exportsTheReportTheCommandLineWrites() {
        QVERIFY(frame_ != nullptr);
        const QString report = Path(QStringLiteral("window-report.html"));
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                    AnswerFileDialog(files, report);
                }
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_EXPORT_HTML), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(answerer.Texts(), QStringList{vp::ReportSavedText()}, 30000);
        }
        QCOMPARE(shell_->opened, QList<QUrl>{QUrl::fromLocalFile(report)});

        const QString cliReport = Path(QStringLiteral("cli-report.html"));
        const CliRun list =
            RunCli({QStringLiteral("list"), QStringLiteral("--html"), cliReport, mailbox_},
                   Path(QStringLiteral("cli-tmp")));
        QCOMPARE(list.exitCode, 0);
        const QByteArray fromCli = ReadAll(cliReport);
        QVERIFY(!fromCli.isEmpty());
        // The lines first, for a readable difference; then every byte.
        QCOMPARE(Utf16Lines(ReadAll(report)), Utf16Lines(fromCli));
        QCOMPARE(ReadAll(report), fromCli);
    }

    // The saved log is the command line's log of opening and listing the same mailbox,
    // followed by the lines of the Save command, which a listing alone does not run.
    void savesTheLogTheCommandLineSaves() {
        QVERIFY(frame_ != nullptr);
        QVERIFY(!saveLogLines_.isEmpty());
        const QString log = Path(QStringLiteral("window-log.txt"));
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                    AnswerFileDialog(files, log);
                }
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_SAVE_LOG), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(answerer.Texts(), QStringList{vp::LogSavedText()}, 30000);
        }
        QCOMPARE(frame_->LogList()->Lines().last(), vp::LogSavedText());

        const QString cliLog = Path(QStringLiteral("cli-log.txt"));
        const CliRun list =
            RunCli({QStringLiteral("list"), QStringLiteral("--log"), cliLog, mailbox_},
                   Path(QStringLiteral("cli-tmp")));
        QCOMPARE(list.exitCode, 0);
        const QStringList fromCli = Utf16Lines(ReadAll(cliLog));
        QVERIFY(fromCli.size() > 2);
        QCOMPARE(fromCli.first(), vp::LogHeadingText());
        const QStringList fromWindow = Utf16Lines(ReadAll(log));
        QCOMPARE(fromWindow.mid(0, fromCli.size()), fromCli);
        QCOMPARE(fromWindow.mid(fromCli.size()), saveLogLines_);
    }

    // Save again, into the database the first save made, in existing mode (OK pressed with
    // Enter): the same database file grows by the mailbox's documents, filed in the same
    // folder, and nothing new is created beside it.
    void savesIntoTheExistingDatabase() {
        QVERIFY(frame_ != nullptr);
        const QString target = Path(QStringLiteral("Converted"));
        const QStringList databases = NewDatabasesIn(target);
        QCOMPARE(databases.size(), 1);
        const QString database = databases.first();
        const QStringList besideBefore =
            QDir(QFileInfo(database).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto folderDocuments = [&] {
            const CliRun dump = RunCli(
                {QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), database},
                Path(QStringLiteral("cli-tmp")));
            QStringList subjects;
            const QJsonObject root = QJsonDocument::fromJson(dump.out).object();
            QList<qint64> ids;
            for (const QJsonValue folder : root.value(QStringLiteral("folders")).toArray()) {
                if (folder[QStringLiteral("name")].toString() == kFolderName) {
                    for (const QJsonValue id : folder[QStringLiteral("documents")].toArray()) {
                        ids.append(id.toInteger());
                    }
                }
            }
            for (const QJsonValue document : root.value(QStringLiteral("documents")).toArray()) {
                if (!ids.contains(document[QStringLiteral("noteId")].toInteger())) {
                    continue;
                }
                for (const QJsonValue item : document[QStringLiteral("items")].toArray()) {
                    if (item[QStringLiteral("name")].toString() == QStringLiteral("Subject")) {
                        subjects.append(item[QStringLiteral("value")].toString());
                    }
                }
            }
            return subjects;
        };
        const QStringList before = folderDocuments();
        QCOMPARE(before.size(), Messages().size());

        const QStringList logBefore = frame_->LogList()->Lines();
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog);
                if (save == nullptr) {
                    return;
                }
                if (!save->ExistingModeButton()->isChecked()) {
                    QTest::mouseClick(save->ExistingModeButton(), Qt::LeftButton);
                }
                if (save->DatabaseEdit()->text() != database) {
                    QTest::keyClicks(save->DatabaseEdit(), database);
                    return;
                }
                // Enter presses the dialog's default button, OK.
                QTest::keyClick(save->DatabaseEdit(), Qt::Key_Return);
            };
            // The database holds this mailbox already: asked first, and told to save all again.
            answerer.answers = {QMessageBox::No, QMessageBox::Ok};
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_SAVE_OUTPUT), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 60000);
            QTRY_COMPARE(answerer.boxes.size(), 2);
            QCOMPARE(answerer.boxes.first().text,
                     database + QStringLiteral(" already holds 4 of the 4 messages of ") +
                         kFolderName + QStringLiteral(". Save only the other 0?"));
            QCOMPARE(answerer.boxes.last().text,
                     QStringLiteral("Saving process completed.\n\nMessages saved: 4\n"
                                    "Destination: ") +
                         database);
        }
        const QStringList lines = frame_->LogList()->Lines().mid(logBefore.size());
        QVERIFY2(lines.contains(QStringLiteral("Opening existing NSF Database.")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(!lines.contains(QStringLiteral("Creating NSF Database.")));
        QCOMPARE(
            lines.last(),
            QStringLiteral("Saving process completed, destination folder path is: ") + database);

        // The chosen file was written: it holds the first save's documents and the second's.
        QStringList expected;
        for (const Message& message : Messages()) {
            expected.append(message.subject);
        }
        QCOMPARE(folderDocuments(), expected + expected);
        // And nothing was made beside it or in the chosen folder.
        QCOMPARE(
            QDir(QFileInfo(database).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            besideBefore);
        QCOMPARE(NewDatabasesIn(target), databases);
    }

    // Export DXL writes the database the window saved into as the command line's
    // "nsf export-dxl" does, byte for byte, as a job with its log lines and closing box.
    void exportsTheDatabaseAsDxlAsTheCommandLineDoes() {
        QVERIFY(frame_ != nullptr);
        const QStringList databases = NewDatabasesIn(Path(QStringLiteral("Converted")));
        QCOMPARE(databases.size(), 1);
        const QString database = databases.first();
        QVERIFY(QDir().mkpath(Path(QStringLiteral("dxl-window"))));
        QVERIFY(QDir().mkpath(Path(QStringLiteral("dxl-cli"))));
        const QString fromWindow = Path(QStringLiteral("dxl-window/Mail.dxl"));
        const QString fromCli = Path(QStringLiteral("dxl-cli/Mail.dxl"));
        const qsizetype logBefore = frame_->LogList()->Lines().size();
        QStringList dialogs;
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                if (files == nullptr) {
                    return;
                }
                if (!dialogs.contains(files->objectName())) {
                    dialogs.append(files->objectName());
                }
                AnswerFileDialog(
                    files, files->acceptMode() == QFileDialog::AcceptOpen ? database : fromWindow);
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_EXPORT_DXL), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 60000);
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text,
                     vp::DxlExportCompletedLine(8, database, fromWindow));
        }
        QCOMPARE(dialogs,
                 (QStringList{QStringLiteral("databaseDialog"), QStringLiteral("dxlDialog")}));
        const QStringList lines = frame_->LogList()->Lines().mid(logBefore);
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.first(), vp::DxlExportStartedLine(database, fromWindow));
        QCOMPARE(lines[1], vp::DxlExportCompletedLine(8, database, fromWindow));

        const CliRun cli =
            RunCli({QStringLiteral("nsf"), QStringLiteral("export-dxl"), database, fromCli},
                   Path(QStringLiteral("cli-tmp")));
        QCOMPARE(cli.exitCode, 0);
        const QByteArray dxl = ReadAll(fromCli);
        QVERIFY(!dxl.isEmpty());
        QCOMPARE(ReadAll(fromWindow), dxl);
        const QStringList cliFolder = QDir(Path(QStringLiteral("dxl-cli"))).entryList(QDir::Files);
        QCOMPARE(QDir(Path(QStringLiteral("dxl-window"))).entryList(QDir::Files), cliFolder);
        for (const QString& name : cliFolder) {
            QCOMPARE(ReadAll(Path(QStringLiteral("dxl-window/") + name)),
                     ReadAll(Path(QStringLiteral("dxl-cli/") + name)));
        }
    }

    // Files dropped on the window open one after another; a picture is asked about first
    // (answered No). A save of the dropped mailbox stopped midway says how far it came, in
    // the log and in its box; then the mailbox is taken off the list with the Delete key.
    void dropsMailboxesAndStopsASave() {
        QVERIFY(frame_ != nullptr);
        const QString picture = Path(QStringLiteral("photo.png"));
        {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001"));
        }
        // Far more messages than the save gets through before the Stop lands: the window
        // shows the log in batches and no longer holds the save back at each message.
        constexpr int kMessages = 50000;
        const QString big = Path(QStringLiteral("Big.mbox"));
        QVERIFY(WriteNumberedMailbox(big, kMessages));
        const QString bigLabel = QStringLiteral("Big.mbox(%1)").arg(kMessages);
        auto& tree = frame_->folderTreeModel;
        const auto folderLabelled = [&](const QString& label) {
            for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
                 item = tree.GetNextItem(item)) {
                if (tree.GetItemText(item) == label) {
                    return item;
                }
            }
            return vp::kNoTreeItem;
        };
        {
            ModalAnswerer answerer;
            answerer.answers = {QMessageBox::No, QMessageBox::Ok};
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(big)});
            QWidget* target = frame_->FolderTree()->viewport();
            const QPoint at = target->mapTo(frame_, target->rect().center());
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame_, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame_, &drop);
            QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes.size(), 2, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 30000);
            QCOMPARE(answerer.Texts(),
                     (QStringList{picture + QStringLiteral(" does not look like a mailbox (its "
                                                           "first kilobytes hold binary data). "
                                                           "Open it anyway?"),
                                  kScanDone}));
        }
        const vp::TreeItem folder = folderLabelled(bigLabel);
        QVERIFY(folder != vp::kNoTreeItem);
        QVERIFY(folderLabelled(QStringLiteral("photo.png(1)")) == vp::kNoTreeItem);

        // Only the big mailbox is ticked for this save.
        for (vp::TreeItem item = tree.GetRootItem(); item != vp::kNoTreeItem;
             item = tree.GetNextSiblingItem(item)) {
            tree.SetItemTicked(item, false);
        }
        QTest::mouseClick(frame_->FolderTree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          frame_->FolderTree()->CheckBoxRect(tree.IndexOf(folder)).center());
        QCOMPARE(tree.ItemCheckState(folder), Qt::Checked);
        const QString target = Path(QStringLiteral("Stopped"));
        QVERIFY(QDir().mkpath(target));
        const QStringList logBefore = frame_->LogList()->Lines();
        {
            ModalAnswerer answerer;
            answerer.onDialog = [&](QDialog* dialog) {
                auto* save = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(dialog);
                if (save != nullptr && save->FolderEdit()->text().isEmpty()) {
                    QTest::keyClicks(save->FolderEdit(), target);
                    QTest::keyClick(save->FolderEdit(), Qt::Key_Return);
                }
            };
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_SAVE_OUTPUT), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                frame_->LogList()->Lines().size() > logBefore.size() + 3 || !frame_->WorkerAlive(),
                30000);
            QVERIFY(frame_->WorkerAlive());  // still saving: the stop comes in the middle
            QTest::mouseClick(frame_->Ribbon()->Button(vp::ID_STOP), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!frame_->WorkerAlive(), 60000);
            QTRY_COMPARE(answerer.boxes.size(), 2);
            QCOMPARE(answerer.boxes[0].text,
                     QStringLiteral("Are you sure to stop the running process?"));
            const QString box = answerer.boxes[1].text;
            const QStringList lines = frame_->LogList()->Lines().mid(logBefore.size());
            const QRegularExpression stopped(
                QStringLiteral("^Stopped by the user after (\\d+) of %1 messages\\.$")
                    .arg(kMessages));
            QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'\n')));
            const QRegularExpressionMatch match = stopped.match(lines[lines.size() - 2]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[lines.size() - 2]));
            const int done = match.captured(1).toInt();
            QVERIFY(done >= 1 && done < kMessages);
            QVERIFY(lines.last().startsWith(QStringLiteral("Saving process completed, ")));
            QVERIFY2(box.startsWith(lines[lines.size() - 2] +
                                    QStringLiteral("\nSaving process completed.\n")),
                     qPrintable(box));
            QVERIFY2(box.contains(QStringLiteral("Messages saved: %1\n").arg(done)),
                     qPrintable(box));
            QVERIFY2(box.contains(
                         QStringLiteral("Messages left by the stop: %1\n").arg(kMessages - done)),
                     qPrintable(box));
        }

        // The Delete key takes the mailbox off the list.
        frame_->FolderTree()->setFocus();
        frame_->FolderTree()->SelectItem(tree.IndexOf(folder));
        QTest::keyClick(frame_->FolderTree(), Qt::Key_Delete);
        QVERIFY(folderLabelled(bigLabel) == vp::kNoTreeItem);
        QCOMPARE(frame_->LogList()->Lines().last(),
                 big + QStringLiteral(" is removed from the list."));
    }

    void cleanupTestCase() { running_ = {}; }
};

// The web engine's process settings come before the application object, as in the program.
int main(int argc, char** argv) {
    vp::PrepareWebEngineProcess();
    // Qt's own file dialogs whatever the desktop offers, so that the test can answer them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    ConversionEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "conversion_end_to_end_test.moc"
