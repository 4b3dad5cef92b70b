/*
 * Builds the modal Save output dialog by hand at fixed dialog-unit positions, wires each control
 * to its handler and leaves the decision on OK to AcceptSaveOptions. The folder picker, the
 * database picker and the message box sit behind replaceable function members, set to the desktop
 * versions in the constructor, so the handlers can be driven without real dialogs. The last
 * accepted save folder is kept in QSettings under Folders/LastSave, and both pickers start there.
 * The dialog is accepted only when AcceptSaveOptions gives back no refusal text.
 */
#include "ui/dialogs/save_output_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "app/job_host.h"
#include "ui/dialogs/dialog_units.h"

namespace vp::ui {

CTarnellSaveRecDataDlg::CTarnellSaveRecDataDlg(SaveOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    setWindowTitle(QStringLiteral("Save output"));
    // The size is 367 by 140 dialog units; with a font whose letters average 6 pixels across and
    // 16 pixels high, that is qRound(367*6/4)=551 by qRound(140*16/8)=280 pixels.
    setFixedSize(DialogUnits(0, 0, 367, 140).size());
    setModal(true);

    auto* group = new QGroupBox(QStringLiteral("Select folder path to save files"), this);
    group->setGeometry(DialogUnits(6, 4, 355, 110));
    // place reparents each control to the dialog itself, not to the group box, so every geometry
    // is in dialog coordinates; the controlId property tags each control with its number.
    const auto place = [this](QWidget* w, QRect r, const char* name, int id) {
        w->setParent(this);
        w->setGeometry(r);
        w->setObjectName(QString::fromLatin1(name));
        w->setProperty("controlId", id);
    };
    newMode_ = new QRadioButton(QStringLiteral("Save in new NSF file:"));
    place(newMode_, DialogUnits(15, 17, 83, 10), "newMode", 1023);
    folderEdit_ = new QLineEdit;
    place(folderEdit_, DialogUnits(20, 30, 314, 15), "folderEdit", 1051);
    browseFolder_ = new QPushButton(QStringLiteral("..."));
    place(browseFolder_, DialogUnits(338, 28, 18, 18), "browseFolder", 1013);
    existingMode_ = new QRadioButton(QStringLiteral("Save in existing NSF file:"));
    place(existingMode_, DialogUnits(15, 51, 95, 10), "existingMode", 1027);
    databaseEdit_ = new QLineEdit;
    place(databaseEdit_, DialogUnits(20, 66, 314, 15), "databaseEdit", 1052);
    browseDatabase_ = new QPushButton(QStringLiteral("..."));
    place(browseDatabase_, DialogUnits(338, 64, 18, 18), "browseDatabase", 1014);
    textBody_ = new QRadioButton(QStringLiteral("Save item content in text format"));
    place(textBody_, DialogUnits(15, 85, 120, 10), "textBody", 1024);
    htmlBody_ = new QRadioButton(QStringLiteral("Save item content in html format"));
    place(htmlBody_, DialogUnits(153, 85, 120, 10), "htmlBody", 1029);
    gmailLabels_ = new QCheckBox(QStringLiteral("File messages into their Gmail labels"));
    place(gmailLabels_, DialogUnits(15, 99, 200, 10), "gmailLabels", 1030);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    place(ok, DialogUnits(123, 120, 50, 15), "ok", 1);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    place(cancel, DialogUnits(178, 120, 50, 15), "cancel", 2);
    // All four radios share the dialog as parent, so Qt's auto-exclusion would make them one group
    // of four instead of two pairs.
    for (QRadioButton* radio : {newMode_, existingMode_, textBody_, htmlBody_}) {
        radio->setAutoExclusive(false);  // each handler sets both buttons of its pair
    }

    connect(newMode_, &QRadioButton::clicked, this, &CTarnellSaveRecDataDlg::OnNewMode);
    connect(existingMode_, &QRadioButton::clicked, this, &CTarnellSaveRecDataDlg::OnExistingMode);
    connect(textBody_, &QRadioButton::clicked, this, &CTarnellSaveRecDataDlg::OnTextBody);
    connect(htmlBody_, &QRadioButton::clicked, this, &CTarnellSaveRecDataDlg::OnHtmlBody);
    connect(browseFolder_, &QPushButton::clicked, this, &CTarnellSaveRecDataDlg::OnBrowseFolder);
    connect(browseDatabase_, &QPushButton::clicked, this, &CTarnellSaveRecDataDlg::OnBrowseDatabase);
    connect(ok, &QPushButton::clicked, this, &CTarnellSaveRecDataDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The pickers start in the folder the last save went to.
    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, BrowseFolderTitle(), LastSaveFolder(),
                                                 QFileDialog::ShowDirsOnly);
    };
    chooseDatabase = [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The start path joins the remembered folder with the *.nsf pattern, and the wait cursor
        // is pushed only for the time the picker runs.
        const QString path = QFileDialog::getOpenFileName(
            this, QString(), QDir(LastSaveFolder()).filePath(QStringLiteral("*.nsf")),
            QStringLiteral(".nsf Files (*.nsf)"));
        QApplication::restoreOverrideCursor();
        return path;
    };
    notice = [this](const QString& text) {
        QMessageBox::information(this, ApplicationTitle(), text);
    };

    // Defaults: new mode and text bodies.
    newMode_->setChecked(true);
    // Calling the handlers after setChecked applies the enable states of the default mode: the
    // folder box and its button on, the database box and its button off.
    OnNewMode();
    textBody_->setChecked(true);
    OnTextBody();
}

QString CTarnellSaveRecDataDlg::LastSaveFolder() {
    return QSettings().value(QStringLiteral("Folders/LastSave")).toString();
}

// In new mode (saveMode 0) savePath is the folder itself; otherwise it names a database file and
// its folder is kept, e.g. /data/out/mail.nsf keeps /data/out.
void CTarnellSaveRecDataDlg::RememberSaveFolder(const SaveOptions& options) {
    const QString folder =
        options.saveMode == 0 ? options.savePath : QFileInfo(options.savePath).absolutePath();
    QSettings().setValue(QStringLiteral("Folders/LastSave"), folder);
}

// Sets both buttons of the pair by hand, since auto-exclusion is off, and enables only the
// controls of the new-database path.
void CTarnellSaveRecDataDlg::OnNewMode() {
    newMode_->setChecked(true);
    existingMode_->setChecked(false);
    folderEdit_->setEnabled(true);
    browseFolder_->setEnabled(true);
    databaseEdit_->setEnabled(false);
    browseDatabase_->setEnabled(false);
}

// The mirror of OnNewMode: only the existing-database box and its button stay enabled.
void CTarnellSaveRecDataDlg::OnExistingMode() {
    existingMode_->setChecked(true);
    newMode_->setChecked(false);
    databaseEdit_->setEnabled(true);
    browseDatabase_->setEnabled(true);
    folderEdit_->setEnabled(false);
    browseFolder_->setEnabled(false);
}

void CTarnellSaveRecDataDlg::OnTextBody() {
    textBody_->setChecked(true);
    htmlBody_->setChecked(false);
}

void CTarnellSaveRecDataDlg::OnHtmlBody() {
    htmlBody_->setChecked(true);
    textBody_->setChecked(false);
}

void CTarnellSaveRecDataDlg::OnBrowseFolder() {
    // A non-empty path that is a directory fills the folder box; a cancelled picker or a path that
    // does not exist brings up the invalid-folder notice. A path that exists but is not a
    // directory does neither.
    const QString path = chooseFolder().trimmed();
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        folderEdit_->setText(path);
    }
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        notice(InvalidBrowsedFolderText());
    }
}

void CTarnellSaveRecDataDlg::OnBrowseDatabase() {
    const QString path = chooseDatabase();
    // A cancelled picker returns an empty path, which leaves the box as it was.
    if (!path.isEmpty()) {
        databaseEdit_->setText(path);
    }
}

void CTarnellSaveRecDataDlg::OnOk() {
    // Both path boxes are read, including the one of the mode not selected; an empty refusal from
    // AcceptSaveOptions means accepted, any other text is shown and the dialog stays open.
    SaveDialogEntries entries;
    entries.newDatabase = newMode_->isChecked();
    entries.newFolderText = folderEdit_->text();
    entries.existingPathText = databaseEdit_->text();
    entries.htmlBody = htmlBody_->isChecked();
    entries.gmailLabels = gmailLabels_->isChecked();
    const QString refusal = AcceptSaveOptions(entries, options_);
    if (!refusal.isEmpty()) {
        notice(refusal);
        return;
    }
    // The folder is remembered only after the options were accepted, so RememberSaveFolder reads
    // the values just stored.
    RememberSaveFolder(options_);
    accept();
}

}  // namespace vp::ui
