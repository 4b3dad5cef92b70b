/*
 * Runs a modal dialog that asks for a mailbox file or a mail folder, depending on the mode chosen
 * at construction, and for a temporary folder. The browse buttons fill the two line edits. OK
 * checks both paths and the workspace made under the temporary one, and only then fills the public
 * result fields and accepts. An event filter on every child and the dialog's own key handler
 * swallow Enter and Escape, so the dialog closes only through its buttons or the window's close.
 */
#include "ui/tarnell_file_setting_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/workspace.h"
#include "ui/application_look.h"
#include "ui/message_box.h"

namespace vp::ui {

namespace {

bool IsEnterOrEscape(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    // Both event types checked above are delivered as QKeyEvent, which this cast relies on.
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Something (a file or a folder) exists under path; an empty path names nothing.
bool SomethingExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

CTarnellFileSettingDlg::CTarnellFileSettingDlg(QWidget* parent, Pick pick)
    : QDialog(parent), pick_(pick) {
    setObjectName(pick == Pick::File ? QStringLiteral("selectFileDialog")
                                     : QStringLiteral("selectFolderDialog"));
    setWindowTitle(pick == Pick::File ? QStringLiteral("Select File")
                                      : QStringLiteral("Select Folder"));
    setModal(true);

    auto* group = new QGroupBox(QStringLiteral("Select required files:"), this);
    filePathEdit_ = new QLineEdit(group);
    filePathEdit_->setObjectName(QStringLiteral("filePathEdit"));
    browseFileButton_ = new QPushButton(QStringLiteral("..."), group);
    browseFileButton_->setObjectName(QStringLiteral("browseFileButton"));
    tempPathEdit_ = new QLineEdit(group);
    tempPathEdit_->setObjectName(QStringLiteral("tempPathEdit"));
    browseFolderButton_ = new QPushButton(QStringLiteral("..."), group);
    browseFolderButton_->setObjectName(QStringLiteral("browseFolderButton"));
    for (QPushButton* browse : {browseFileButton_, browseFolderButton_}) {
        browse->setAutoDefault(false);
        browse->setFixedWidth(32);
    }

    auto* rows = new QGridLayout(group);
    rows->addWidget(new QLabel(pick == Pick::File ? QStringLiteral("Select File Path:")
                                                  : QStringLiteral("Select Folder Path:"),
                               group),
                    0, 0);
    rows->addWidget(filePathEdit_, 0, 1);
    rows->addWidget(browseFileButton_, 0, 2);
    rows->addWidget(new QLabel(QStringLiteral("Select temp path:"), group), 1, 0);
    rows->addWidget(tempPathEdit_, 1, 1);
    rows->addWidget(browseFolderButton_, 1, 2);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    resize(600, sizeHint().height());

    // The temporary folder starts as the system's; the file path starts empty.
    tempPathEdit_->setText(Workspace::SystemTempFolder() + QLatin1Char('/'));

    connect(okButton_, &QPushButton::clicked, this, &CTarnellFileSettingDlg::OnOk);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(browseFileButton_, &QPushButton::clicked, this, &CTarnellFileSettingDlg::OnBrowseFile);
    connect(browseFolderButton_, &QPushButton::clicked, this,
            &CTarnellFileSettingDlg::OnBrowseFolder);

    // Enter and Escape never reach the dialog's own handling, whichever control has focus.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool CTarnellFileSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    // Accepting a ShortcutOverride and returning true stops the key before it reaches the widget
    // or any shortcut, so Enter does not press the default OK button and Escape does not reject.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CTarnellFileSettingDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTarnellFileSettingDlg::OnOk() {
    const QString file = filePathEdit_->text();
    // In folder mode the isDir test comes first and also rejects an empty or missing path, so the
    // invalid-folder text is shown rather than the invalid-file one.
    if (pick_ == Pick::Folder && !QFileInfo(file).isDir()) {
        ShowMessage(this, InvalidMailFolderText());
        return;
    }
    if (!SomethingExists(file)) {
        ShowMessage(this, InvalidFileText());
        return;
    }
    // In file mode an existing folder is refused, with a message that names it.
    if (pick_ == Pick::File && QFileInfo(file).isDir()) {
        ShowMessage(this, FolderNotMailboxText(file));
        return;
    }
    selectedPath = file;
    const QString temp = tempPathEdit_->text();
    if (!SomethingExists(temp)) {
        ShowMessage(this, InvalidTempText());
        return;
    }
    // TempFolder with a base path yields the workspace under it, or an empty string with the
    // reason left in LastError.
    const QString workspace = Workspace::TempFolder(temp);
    if (workspace.isEmpty()) {
        ShowMessage(this, TempFolderRefusedText(temp, Workspace::LastError()));
        return;
    }
    // Both fields are written only once every check has passed, just before accept.
    chosenTempPath = temp;
    chosenWorkspace = workspace;
    accept();
}

void CTarnellFileSettingDlg::OnBrowseFile() {
    if (pick_ == Pick::Folder) {
        const QString lastFolder =
            ApplicationSettings()->value(QStringLiteral("Folders/LastMailFolder")).toString();
        const QString folder = QFileDialog::getExistingDirectory(
            this, MailFolderBrowserTitle(), lastFolder, QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) {
            filePathEdit_->setText(QDir::toNativeSeparators(folder));
        }
        return;
    }
    // The busy cursor covers the time the file dialog takes to open, and it is restored as soon as
    // the dialog returns, whether or not a file was chosen.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Every file is shown: the scan job decides what it can read.
    const QString lastFolder =
        ApplicationSettings()->value(QStringLiteral("Folders/LastMailbox")).toString();
    const QString file = QFileDialog::getOpenFileName(this, QString(), lastFolder, QString(),
                                                      nullptr, QFileDialog::ReadOnly);
    QApplication::restoreOverrideCursor();
    if (!file.isEmpty()) {
        // The path is shown with native separators, so on Windows it appears with backslashes.
        filePathEdit_->setText(QDir::toNativeSeparators(file));
    }
}

void CTarnellFileSettingDlg::OnBrowseFolder() {
    // The temporary-folder browser always starts at the home folder, and its result is trimmed
    // before it is tested.
    const QString folder =
        QFileDialog::getExistingDirectory(this, FolderBrowserTitle(), QDir::homePath(),
                                          QFileDialog::ShowDirsOnly)
            .trimmed();
    // Only an existing directory replaces the edit's text; anything else leaves the text as it
    // was.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        tempPathEdit_->setText(folder);
    }
    if (!SomethingExists(folder)) {
        ShowMessage(this, InvalidFolderText());
    }
}

}  // namespace vp::ui
