/*
 * Implements the Export and Log commands. Each one refuses while a job holds the RunningFlag or
 * when there is nothing to write. It then asks the shell for a path, writes through the report or
 * log-file writer and ends with a notice. Export also opens the file it wrote.
 */
#include "commands/report_commands.h"

#include <QFileInfo>

#include "reports/list_report.h"
#include "reports/log_file.h"

namespace vp {

namespace {

// The wait cursor stays for the whole command, whichever way it ends.
class WaitCursor {
public:
    // The cursor turns on at construction and off in the destructor, so every early return after
    // it still restores the cursor. Copying is deleted so that no second object resets it.
    explicit WaitCursor(ShellServices& shell) : shell_(shell) { shell_.SetWaitCursor(true); }
    ~WaitCursor() { shell_.SetWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    ShellServices& shell_;
};

}  // namespace

QString WithDefaultExtension(const QString& path, const QString& extension) {
    // "report" becomes "report.HTML", while "report.htm" and an empty path stay as they are.
    // "report." also stays, because its suffix is empty. Only the file name counts, so
    // "v1.2/report" still gets the extension.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty() || path.endsWith(QLatin1Char('.'))) {
        return path;
    }
    return path + QLatin1Char('.') + extension;
}

QString FileCreateErrorText(const QString& path, const QString& reason) {
    if (path.isEmpty()) {
        return QStringLiteral("An unnamed file contains an incorrect path.");
    }
    return reason.isEmpty() ? QStringLiteral("%1 cannot be created.").arg(path) : reason;
}

void ExportListToHtml(JobHost& host, const QAbstractItemModel& shownRows, int totalRows,
                      ShellServices& shell) {
    if (host.running.IsRunning()) {
        host.Notice(StopRunningProcessText());
        return;
    }
    if (totalRows == 0) {
        host.Notice(ReportEmptyListText());
        return;
    }
    WaitCursor wait(shell);
    const QString chosen = shell.ChooseSaveFile(SaveFileKind::HtmlReport);
    if (chosen.isEmpty()) {
        host.running.Set(0);
        host.Notice(ReportNoPathText());
        return;
    }
    host.running.Set(1);
    host.ShowOutputTab(0);
    const QString path = WithDefaultExtension(chosen, QStringLiteral("HTML"));
    QString error;
    if (!WriteListReport(path, shownRows, &error)) {
        host.running.Set(0);
        // If the file exists, the notice shows the writer's own error; otherwise it shows the
        // generic create-failed text.
        host.Notice(QFileInfo::exists(path) ? error : ReportCreateFailedText());
        return;
    }
    host.running.Set(0);
    host.Notice(ReportSavedText());
    shell.OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void SaveLogToFile(JobHost& host, int treeItemCount, const QStringList& logRows,
                   ShellServices& shell) {
    if (host.running.IsRunning()) {
        host.Notice(StopRunningProcessText());
        return;
    }
    if (treeItemCount == 0) {
        host.Notice(LogNothingOpenedText());
        return;
    }
    // The flag is held from before the save dialog. A cancelled dialog leaves path empty, and
    // FileCreateErrorText turns that into the unnamed-file text.
    host.running.Set(1);
    const QString path = shell.ChooseSaveFile(SaveFileKind::LogText);
    QString error;
    if (path.isEmpty() || !WriteLogFile(path, logRows, &error)) {
        host.running.Set(0);
        host.Notice(FileCreateErrorText(path, error));
        return;
    }
    host.AppendLog(LogSavedText());
    host.running.Set(0);
    host.Notice(LogSavedText());
}

}  // namespace vp
