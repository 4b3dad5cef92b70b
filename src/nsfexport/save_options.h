#pragma once

#include <QDateTime>
#include <QString>

namespace vp {

// The answers of the "Save output" dialog, read by the save job and the document writer.
struct SaveOptions {
    // New mode: the chosen folder, always ending in '/'; the save job replaces it by the output
    // folder it creates. Existing mode: the database file path as typed or browsed.
    QString savePath;
    int saveMode = 0;      // 0 = a new NSF database, 1 = an existing NSF database
    int saveHtmlBody = 0;  // 0 = bodies as text, 1 = bodies as HTML
    // Each document is also filed into a folder per Gmail label of its message.
    bool gmailLabels = false;
};

// What the dialog shows when OK is pressed: the selected radio buttons and both path boxes.
struct SaveDialogEntries {
    bool newDatabase = true;   // "Save in new NSF file:" is selected
    QString newFolderText;     // the folder box
    QString existingPathText;  // the database box
    bool htmlBody = false;     // "Save item content in html format" is selected
    bool gmailLabels = false;  // "File messages into their Gmail labels" is ticked
};

// The dialog's OK handler without the widgets: checks that something exists at the path of the
// selected mode (nothing else: the text is neither trimmed nor examined for its kind) and on
// success stores the answers in options and returns an empty string. On failure options stay
// untouched and the text for the message box is returned.
QString AcceptSaveOptions(const SaveDialogEntries& entries, SaveOptions& options);

// "Please select valid folder path to continue the saving process."
QString InvalidSavePathText();
// "Please select valid folder path.": the folder browser gave no usable folder.
QString InvalidBrowsedFolderText();
// The folder browser's title.
QString BrowseFolderTitle();

// The log lines of the Save command for saveMode 0 and 1.
QString SaveStartedLogLine(int saveMode);

// The preconditions of the Save command, checked in this order; the text of the first that
// fails, or an empty string when the dialog may be shown.
QString SaveCommandRefusal(bool jobRunning, int treeItemCount, int tickedItemCount);

// The folder a new-database job creates inside the chosen folder:
// "VellumportConversion_" + day-month-year-hour-minute-second without leading zeros.
QString OutputFolderName(const QDateTime& jobStart);

// The file name of a new database inside that folder.
inline QString OutputDatabaseName() {
    return QStringLiteral("Output.nsf");
}

}  // namespace vp
