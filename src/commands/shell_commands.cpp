/*
 * Carries out the help, product-page and close commands through ShellServices, so every desktop
 * action goes through that interface.
 */
#include "commands/shell_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "app/workspace.h"

namespace vp {

void OpenHelp(const QString& programFolder, JobHost& host, ShellServices& shell) {
    const QString path = QDir(programFolder).filePath(HelpFileName());
    if (!QFileInfo::exists(path)) {
        host.Notice(HelpMissingText());
        return;
    }
    shell.OpenUrl(QUrl::fromLocalFile(path));
}

QString ProductPage(const QString& programFolder) {
    const QString beside = QUrl::fromLocalFile(QDir(programFolder).filePath(QStringLiteral("start-page.html"))).toString();
    // The setting wins whenever it is present, so an empty value yields an empty page and nothing
    // opens at exit. Without the setting, the result is the file URL of start-page.html beside the
    // program.
    return QSettings().value(QStringLiteral("Shell/ProductPage"), beside).toString();
}

bool CloseApplication(JobHost& host, MailboxSources& sources, ShellServices& shell,
                      const QString& productPage) {
    if (host.running.IsRunning()) {
        host.Notice(StopBeforeCloseText());
        return false;
    }
    if (host.Notice(CloseQuestionText(), NoticeIcon::Question, NoticeButtons::YesNo) != NoticeAnswer::Yes) {
        return false;
    }
    // Destroying the scanners closes the source files.
    sources.CloseAll();
    if (!host.tempFolder.isEmpty()) {
        Workspace::EmptyFolder(host.tempFolder);
    }
    host.AppendLog(ApplicationClosedLine());
    if (!productPage.isEmpty()) {
        // fromUserInput accepts both a URL and a plain local path, so the setting may hold either
        // form.
        shell.OpenUrl(QUrl::fromUserInput(productPage));
    }
    shell.Quit(kCloseExitCode);
    return true;
}

}  // namespace vp
