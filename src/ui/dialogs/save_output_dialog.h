#pragma once

#include <QDialog>
#include <functional>

#include "nsfexport/save_options.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vp::ui {

// The "Save output" dialog: where the documents go (a new database inside a chosen folder, or
// an existing database file), the form of the message bodies and whether documents are also
// filed into their messages' Gmail labels. Made anew for each Save command: both path boxes
// start empty, with new mode and text bodies selected and the labels off. OK stores the
// answers in the options only when something exists at the path of the selected mode.
class CTarnellSaveRecDataDlg : public QDialog {
    Q_OBJECT
public:
    CTarnellSaveRecDataDlg(SaveOptions& options, QWidget* parent = nullptr);

    // The desktop's pickers and the message box; tests put their own in.
    std::function<QString()> chooseFolder;    // empty when cancelled
    std::function<QString()> chooseDatabase;  // empty when cancelled
    std::function<void(const QString&)> notice;

    QRadioButton* NewModeButton() const { return newMode_; }
    QRadioButton* ExistingModeButton() const { return existingMode_; }
    QRadioButton* TextBodyButton() const { return textBody_; }
    QRadioButton* HtmlBodyButton() const { return htmlBody_; }
    QCheckBox* GmailLabelsBox() const { return gmailLabels_; }
    QLineEdit* FolderEdit() const { return folderEdit_; }
    QLineEdit* DatabaseEdit() const { return databaseEdit_; }
    QPushButton* BrowseFolderButton() const { return browseFolder_; }
    QPushButton* BrowseDatabaseButton() const { return browseDatabase_; }

    // The folder the last accepted save went to (the new database's folder, or the folder of
    // the existing database): where the pickers start.
    static QString LastSaveFolder();
    static void RememberSaveFolder(const SaveOptions& options);

    // The click handlers, one per control.
    void OnNewMode();
    void OnExistingMode();
    void OnTextBody();
    void OnHtmlBody();
    void OnBrowseFolder();
    void OnBrowseDatabase();
    void OnOk();

private:
    SaveOptions& options_;
    QRadioButton* newMode_ = nullptr;
    QRadioButton* existingMode_ = nullptr;
    QRadioButton* textBody_ = nullptr;
    QRadioButton* htmlBody_ = nullptr;
    QCheckBox* gmailLabels_ = nullptr;  // off in every new dialog
    QLineEdit* folderEdit_ = nullptr;
    QLineEdit* databaseEdit_ = nullptr;
    QPushButton* browseFolder_ = nullptr;
    QPushButton* browseDatabase_ = nullptr;
};

}  // namespace vp::ui
