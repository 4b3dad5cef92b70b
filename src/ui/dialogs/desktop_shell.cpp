/*
 * Carries out the commands' shell requests with Qt's desktop tools. URLs go to QDesktopServices,
 * the save and open pickers are modal QFileDialogs parented to the owner window, and the wait
 * cursor and the quit go through the application. Each picker pushes an arrow override cursor
 * while it runs and pops it afterwards, so a command's wait cursor comes back once the dialog
 * closes. A cancelled or empty choice comes back as an empty string.
 */
#include "ui/dialogs/desktop_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>

namespace vp::ui {

void DesktopShell::OpenUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// The object name tells the three dialog kinds apart; any kind that is neither an HTML report nor
// a DXL file gets the log dialog's name, filter and suffix.
QString DesktopShell::ChooseSaveFile(SaveFileKind kind) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked by default; only the DXL branch turns it off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setObjectName(kind == SaveFileKind::HtmlReport ? QStringLiteral("exportDialog")
                         : kind == SaveFileKind::DxlFile  ? QStringLiteral("dxlDialog")
                                                          : QStringLiteral("logDialog"));
    if (kind == SaveFileKind::HtmlReport) {
        dialog.setNameFilter(QStringLiteral(".HTML Files (*.html)"));
        dialog.setDefaultSuffix(QStringLiteral("HTML"));
    } else if (kind == SaveFileKind::DxlFile) {
        // The export never replaces a file (it says so): no overwrite question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setNameFilter(QStringLiteral("DXL Files (*.dxl)"));
        dialog.setDefaultSuffix(QStringLiteral("dxl"));
    } else {
        dialog.setNameFilter(QStringLiteral("Text Files (*.TXT *.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
    }
    // The wait cursor of the command is not the dialog's.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // selectedFiles is checked for emptiness here so that front() below is never called on an
    // empty list.
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QApplication::restoreOverrideCursor();
    return chosen ? dialog.selectedFiles().front() : QString();
}

QString DesktopShell::ChooseDatabaseFile() {
    QFileDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("databaseDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral(".nsf Files (*.nsf)"));
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QApplication::restoreOverrideCursor();
    return chosen ? dialog.selectedFiles().front() : QString();
}

// Each true pushes one override cursor and each false pops one, so calls must come in pairs; the
// stack is shared with the arrow cursor the pickers push and pop.
void DesktopShell::SetWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void DesktopShell::Quit(int exitCode) {
    QCoreApplication::exit(exitCode);
}

}  // namespace vp::ui
