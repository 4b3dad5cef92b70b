#pragma once

#include <QString>

#include "app/job_host.h"
#include "commands/shell_services.h"
#include "mailbox/mailbox_sources.h"

namespace vp {

// The help file beside the program.
inline QString HelpFileName() {
    return QStringLiteral("Quillborough Vellumport.chm");
}
inline QString HelpMissingText() {
    return QStringLiteral("Quillborough Vellumport help file not found, please re-install the software. ");
}

// Opens "Quillborough Vellumport.chm" in programFolder with the desktop's handler, or tells the
// user it is missing. Runs while a job runs too.
void OpenHelp(const QString& programFolder, JobHost& host, ShellServices& shell);

// The product page opened at exit: the setting "Shell/ProductPage", by default the start page
// beside the program; an empty setting opens nothing.
QString ProductPage(const QString& programFolder);

// The close request. Refused while a job runs; asks "Do you want to close the application?";
// on Yes closes every source file, empties the workspace, logs "Application has been
// closed.", opens the product page (when there is one) and ends the event loop with 16.
// Returns true when the application is ending.
bool CloseApplication(JobHost& host, MailboxSources& sources, ShellServices& shell,
                      const QString& productPage);

inline QString CloseQuestionText() {
    return QStringLiteral("Do you want to close the application?");
}
inline QString ApplicationClosedLine() {
    return QStringLiteral("Application has been closed.");
}
inline constexpr int kCloseExitCode = 16;

}  // namespace vp
