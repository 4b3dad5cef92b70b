#pragma once

#include <QString>

#include "app/job_host.h"
#include "commands/shell_services.h"

namespace vp {

// The Export DXL command, on the window thread: asks for one of our databases and for the
// DXL file to write; false when either dialog was cancelled (nothing starts).
bool ChooseDxlExport(ShellServices& shell, QString* databasePath, QString* dxlPath);

// The Export DXL job, on the worker: writes the documents of the database into the DXL file
// with its folder manifest, as "vellumport-cli nsf export-dxl" does, with the progress bar
// counting documents and Stop ending it before the next document (nothing is then left
// behind). Logs its start and its outcome, shows the closing box and clears the RunningFlag
// on every way out. True when the file was written.
bool RunDxlExportJob(JobHost& host, const QString& databasePath, const QString& dxlPath);

// "Exporting <database> to <file>."
QString DxlExportStartedLine(const QString& databasePath, const QString& dxlPath);
// "DXL export completed: <n> documents of <database> written to <file>."
QString DxlExportCompletedLine(std::int64_t documents, const QString& databasePath,
                               const QString& dxlPath);

}  // namespace vp
