#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vp::ui {

// The "Select File" dialog: the source file and a temporary folder, each with a browse
// button. OK checks that something exists under both paths; Enter and Escape are swallowed,
// so only OK, Cancel and the close box end it.
class CTarnellFileSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTarnellFileSettingDlg(QWidget* parent = nullptr);

    // The two application fields the dialog writes: selectedPath as soon as the file path
    // passed its check, chosenTempPath when both passed.
    QString selectedPath;
    QString chosenTempPath;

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
    static QString InvalidFolderText() { return QStringLiteral("Please select valid folder path."); }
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
    QLineEdit* filePathEdit_ = nullptr;
    QLineEdit* tempPathEdit_ = nullptr;
    QPushButton* browseFileButton_ = nullptr;
    QPushButton* browseFolderButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace vp::ui
