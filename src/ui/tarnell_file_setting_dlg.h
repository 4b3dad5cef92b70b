#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vp::ui {

// The "Select File" dialog: the source file and a temporary folder, each with a browse
// button. OK checks that a file exists under the first path (a folder is refused) and
// something under the second; Enter and Escape are swallowed, so only OK, Cancel and the
// close box end it. The file browser starts in the folder of the mailbox opened last. The
// temporary folder must also hold a workspace by the workspace's rules (Workspace::TempFolder);
// one that cannot is refused with the folder and the reason.
//
// Open Folder asks the same way for a folder of mail (Pick::Folder): "Select Folder", the
// browse button picks a folder, and OK wants a folder under the first path.
class CTarnellFileSettingDlg : public QDialog {
    Q_OBJECT
public:
    enum class Pick { File, Folder };

    explicit CTarnellFileSettingDlg(QWidget* parent = nullptr, Pick pick = Pick::File);

    // The two application fields the dialog writes: selectedPath as soon as the file path
    // passed its check, chosenTempPath when both passed.
    QString selectedPath;
    QString chosenTempPath;
    // The workspace inside chosenTempPath, made when OK passed; the frame moves to it.
    QString chosenWorkspace;

    QLineEdit* FilePathEdit() const { return filePathEdit_; }
    QLineEdit* TempPathEdit() const { return tempPathEdit_; }
    QPushButton* BrowseFileButton() const { return browseFileButton_; }
    QPushButton* BrowseFolderButton() const { return browseFolderButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    static QString InvalidFileText() {
        return QStringLiteral("Please select valid mbox file path to continue the recovery process.");
    }
    static QString InvalidTempText() {
        return QStringLiteral(
            "Please select valid temporary folder path to create temporary files during recovery "
            "process.");
    }
    // A temporary folder that exists but cannot hold a private workspace.
    static QString TempFolderRefusedText(const QString& folder, const QString& reason) {
        return QStringLiteral("%1 cannot hold the temporary files: %2.").arg(folder, reason);
    }
    static QString InvalidFolderText() { return QStringLiteral("Please select valid folder path."); }
    // A folder is no mailbox: the dialog says so instead of letting the scan find out.
    static QString FolderNotMailboxText(const QString& path) {
        return QStringLiteral("%1 is a folder. Please select a mailbox file.").arg(path);
    }
    static QString InvalidMailFolderText() {
        return QStringLiteral(
            "Please select valid mail folder path to continue the recovery process.");
    }
    static QString MailFolderBrowserTitle() {
        return QStringLiteral("Select the folder that holds the mail to recover.");
    }
    static QString FolderBrowserTitle() {
        return QStringLiteral("Select location to select mbox file(s).");
    }

    void OnOk();
    void OnBrowseFile();
    void OnBrowseFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Pick pick_;
    QLineEdit* filePathEdit_ = nullptr;
    QLineEdit* tempPathEdit_ = nullptr;
    QPushButton* browseFileButton_ = nullptr;
    QPushButton* browseFolderButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace vp::ui
