#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/job_host.h"
#include "commands/shell_services.h"

namespace vp {

// The Export command: writes the rows a view shows (sorted, filtered) as the HTML report into
// a file the user names (".HTML" added when the name has no extension) and opens it in the
// desktop's browser. totalRows is the list's row count before any filter. Holds the
// RunningFlag while it writes; every way out leaves it clear.
void ExportListToHtml(JobHost& host, const QAbstractItemModel& shownRows, int totalRows,
                      ShellServices& shell);

// The Log command: writes the log rows (as they are when the command starts) into a text file
// the user names. treeItemCount 0 means no file has been opened yet.
void SaveLogToFile(JobHost& host, int treeItemCount, const QStringList& logRows,
                   ShellServices& shell);

// path with "." + extension appended when its file name has no extension.
QString WithDefaultExtension(const QString& path, const QString& extension);

// The file layer's text for a file that cannot be created, with the file name in it ("an
// unnamed file" for an empty name).
QString FileCreateErrorText(const QString& path, const QString& reason);

}  // namespace vp
