// The "Select File" dialog: its checks, its messages, and the keys it swallows.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "modal_answerer.h"
#include "ui/tarnell_file_setting_dlg.h"

using vp::test::ModalAnswerer;
using vp::ui::CTarnellFileSettingDlg;

// The fixtures are shared by every test: a small mailbox file and a folder whose workspace name is
// already taken by a link.
class SelectFileDialogTest : public QObject {
    Q_OBJECT

private:
    // Holds the mailbox file and the planted folder.
    QTemporaryDir dir_;
    // Only serves as the target of the planted link.
    QTemporaryDir elsewhere_;
    QString mailbox_;
    QString planted_;

private slots:
    // Runs once before the tests. The mailbox starts with an mbox "From " line, and the link is
    // put where the dialog would create its workspace inside the planted folder.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        mailbox_ = dir_.filePath(QStringLiteral("Inbox.mbox"));
        QFile file(mailbox_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("From a@b Thu Jan  1 00:00:00 2004\nSubject: x\n\nbody\n");
        planted_ = dir_.filePath(QStringLiteral("planted"));
        QVERIFY(QDir().mkdir(planted_));
        QVERIFY(QFile::link(elsewhere_.path(), planted_ + QStringLiteral("/TarnellMBOXTmp")));
    }

    // The temp path starts out as an existing folder written with a trailing slash.
    void startsWithTheSystemTempFolderAndAnEmptyFile() {
        CTarnellFileSettingDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select File"));
        QVERIFY(dialog.FilePathEdit()->text().isEmpty());
        QVERIFY(QFileInfo(dialog.TempPathEdit()->text()).isDir());
        QVERIFY(dialog.TempPathEdit()->text().endsWith(QLatin1Char('/')));
    }

    // The rows use the placeholders @mbox, @planted and @dir, which the test expands to real
    // paths; an empty message means the dialog must accept, and selectedPath is the file path it
    // should keep.
    void okChecksBothPaths_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::addColumn<QString>("selectedPath");
        const QString missing = QStringLiteral("/no/such/place/x.mbox");
        QTest::newRow("both valid") << QStringLiteral("@mbox") << QStringLiteral("@dir") << QString()
                                    << QStringLiteral("@mbox");
        QTest::newRow("empty file path")
            << QString() << QStringLiteral("@dir") << CTarnellFileSettingDlg::InvalidFileText()
            << QString();
        QTest::newRow("missing file") << missing << QStringLiteral("@dir")
                                      << CTarnellFileSettingDlg::InvalidFileText() << QString();
        // A folder is no mailbox: the dialog says so and keeps nothing.
        QTest::newRow("folder as file")
            << QStringLiteral("@dir") << QStringLiteral("@dir")
            << QStringLiteral("@dir is a folder. Please select a mailbox file.") << QString();
        // The file path is kept although the dialog stays open.
        QTest::newRow("bad temp folder")
            << QStringLiteral("@mbox") << missing << CTarnellFileSettingDlg::InvalidTempText()
            << QStringLiteral("@mbox");
        QTest::newRow("empty temp folder") << QStringLiteral("@mbox") << QString()
                                           << CTarnellFileSettingDlg::InvalidTempText()
                                           << QStringLiteral("@mbox");
        // A folder whose workspace would be a link planted to elsewhere cannot hold one.
        QTest::newRow("temp folder with a planted link")
            << QStringLiteral("@mbox") << QStringLiteral("@planted")
            << CTarnellFileSettingDlg::TempFolderRefusedText(
                   QStringLiteral("@planted"),
                   QStringLiteral("@planted/TarnellMBOXTmp is not a folder but a link or a file"))
            << QStringLiteral("@mbox");
    }

    void okChecksBothPaths() {
        QFETCH(QString, file);
        QFETCH(QString, temp);
        QFETCH(QString, message);
        QFETCH(QString, selectedPath);
        // The text is taken by value because replace changes the string it is called on. For
        // example "@planted/TarnellMBOXTmp is not a folder…" becomes the planted folder's path
        // followed by "/TarnellMBOXTmp is not a folder…".
        const auto expand = [this](QString text) {
            return text.replace(QStringLiteral("@mbox"), mailbox_)
                .replace(QStringLiteral("@planted"), planted_)
                .replace(QStringLiteral("@dir"), dir_.path());
        };
        CTarnellFileSettingDlg dialog;
        dialog.show();
        dialog.FilePathEdit()->setText(expand(file));
        dialog.TempPathEdit()->setText(expand(temp));
        // Created before the click so it records the message boxes that the click opens and they
        // do not block the test.
        ModalAnswerer answerer;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        if (message.isEmpty()) {
            QCOMPARE(accepted.count(), 1);
            QVERIFY(answerer.boxes.isEmpty());
            // On acceptance the workspace is the temp path plus "/TarnellMBOXTmp/", so a temp path
            // of /tmp/x gives /tmp/x/TarnellMBOXTmp/, and that folder must exist afterwards.
            QCOMPARE(dialog.chosenTempPath, expand(temp));
            QCOMPARE(dialog.chosenWorkspace, expand(temp) + QStringLiteral("/TarnellMBOXTmp/"));
            QVERIFY(QFileInfo(dialog.chosenWorkspace).isDir());
        } else {
            // A refusal shows exactly one information box, leaves the dialog open and sets neither
            // chosen path.
            QCOMPARE(accepted.count(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(answerer.Texts(), QStringList{expand(message)});
            QCOMPARE(answerer.boxes.first().title, QStringLiteral("Quillborough Vellumport v2.0"));
            QCOMPARE(answerer.boxes.first().icon, QMessageBox::Information);
            QVERIFY(dialog.chosenTempPath.isEmpty());
            QVERIFY(dialog.chosenWorkspace.isEmpty());
        }
        // This is checked in both branches: a bad temp folder still keeps the file path, while a
        // bad file leaves it empty.
        QCOMPARE(dialog.selectedPath, expand(selectedPath));
    }

    void enterAndEscapeDoNotCloseIt() {
        CTarnellFileSettingDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.FilePathEdit()->setText(mailbox_);
        QSignalSpy finished(&dialog, &QDialog::finished);
        // Return, Enter and Escape go to each edit, the OK button and the dialog itself, and none
        // of them may finish the dialog.
        for (QWidget* target : {static_cast<QWidget*>(dialog.FilePathEdit()),
                                static_cast<QWidget*>(dialog.TempPathEdit()),
                                static_cast<QWidget*>(dialog.OkButton()),
                                static_cast<QWidget*>(&dialog)}) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                QTest::keyClick(target, key);
            }
        }
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog.isVisible());
        // The buttons still work.
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void folderBrowserCancelledAsksForAValidFolder() {
        CTarnellFileSettingDlg dialog;
        dialog.show();
        const QString before = dialog.TempPathEdit()->text();
        ModalAnswerer answerer;
        QString browserTitle;
        // The hook receives the folder browser, records its title and cancels it, just as a user
        // would.
        answerer.onDialog = [&](QDialog* browser) {
            browserTitle = browser->windowTitle();
            browser->reject();
        };
        QTest::mouseClick(dialog.BrowseFolderButton(), Qt::LeftButton);
        QCOMPARE(browserTitle, CTarnellFileSettingDlg::FolderBrowserTitle());
        // Cancelling leads to one message asking for a valid folder and leaves the temp path
        // unchanged.
        QCOMPARE(answerer.Texts(), QStringList{CTarnellFileSettingDlg::InvalidFolderText()});
        QCOMPARE(dialog.TempPathEdit()->text(), before);
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SelectFileDialogTest)
#include "select_file_dialog_test.moc"
