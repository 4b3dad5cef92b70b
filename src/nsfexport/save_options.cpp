/*
 * Turns the Save command's checks and the Save dialog's entries into message texts and a
 * SaveOptions value. SaveCommandRefusal decides whether the dialog may open, AcceptSaveOptions
 * checks the chosen path and fills the options, and SaveStartedLogLine and OutputFolderName serve
 * the job that then runs with them.
 */
#include "nsfexport/save_options.h"

#include <QFileInfo>

#include "app/job_host.h"

namespace vp {

QString InvalidSavePathText() {
    return QStringLiteral("Please select valid folder path to continue the saving process.");
}

QString InvalidBrowsedFolderText() {
    return QStringLiteral("Please select valid folder path.");
}

QString BrowseFolderTitle() {
    return QStringLiteral("Select location to select file(s).");
}

QString AcceptSaveOptions(const SaveDialogEntries& entries, SaveOptions& options) {
    // Only the box of the selected mode is checked; the other box may hold anything.
    const QString& text = entries.newDatabase ? entries.newFolderText : entries.existingPathText;
    // QFileInfo("") names the working folder; an empty box names nothing.
    if (text.isEmpty() || !QFileInfo::exists(text)) {
        return InvalidSavePathText();
    }
    if (entries.newDatabase) {
        // The trailing '/' lets a file or folder name be appended directly; a path that already
        // ends in '/' is not doubled.
        options.savePath = text.endsWith(u'/') ? text : text + u'/';
        options.saveMode = 0;
    } else {
        options.savePath = text;
        options.saveMode = 1;
    }
    options.saveHtmlBody = entries.htmlBody ? 1 : 0;
    options.gmailLabels = entries.gmailLabels;
    return QString();
}

QString SaveStartedLogLine(int saveMode) {
    return saveMode == 0
               ? QStringLiteral("Saving process started, saving email items in new NSF file.")
               : QStringLiteral("Saving process started, saving email items in existing NSF file.");
}

QString SaveCommandRefusal(bool jobRunning, int treeItemCount, int tickedItemCount) {
    if (jobRunning) {
        // A running job is refused first, even when no files are loaded or nothing is ticked.
        return StopRunningProcessText();
    }
    if (treeItemCount == 0) {
        return QStringLiteral("Please select MBOx file(s) to continue the process.");
    }
    if (tickedItemCount == 0) {
        return QStringLiteral("Please select folder(s) to save.");
    }
    return QString();
}

QString OutputFolderName(const QDateTime& jobStart) {
    const QDate date = jobStart.date();
    const QTime time = jobStart.time();
    // Each chained arg() fills the lowest remaining marker, so the six values land in order; none
    // is zero-padded, so hour 9 gives "9", not "09".
    return QStringLiteral("VellumportConversion_%1-%2-%3-%4-%5-%6")
        .arg(date.day())
        .arg(date.month())
        .arg(date.year())
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second());
}

}  // namespace vp
