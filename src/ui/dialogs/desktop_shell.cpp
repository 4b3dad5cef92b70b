#include "ui/dialogs/desktop_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>

namespace vp::ui {

void DesktopShell::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

QString DesktopShell::ChooseSaveFile(SaveFileKind kind) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setObjectName(kind == SaveFileKind::HtmlReport ? QStringLiteral("exportDialog")
                                                          : QStringLiteral("logDialog"));
    if (kind == SaveFileKind::HtmlReport) {
        dialog.setNameFilter(QStringLiteral(".HTML Files (*.html)"));
        dialog.setDefaultSuffix(QStringLiteral("HTML"));
    } else {
        dialog.setNameFilter(QStringLiteral("Text Files (*.TXT *.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
    }
    // The wait cursor of the command is not the dialog's.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QApplication::restoreOverrideCursor();
    return chosen ? dialog.selectedFiles().front() : QString();
}

void DesktopShell::SetWaitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void DesktopShell::Quit(int exitCode) { QCoreApplication::exit(exitCode); }

}  // namespace vp::ui
