/*
 * Runs the Export DXL command. The chooser asks the shell for a database and then a target file,
 * and stops at the first cancelled dialog. The job passes both paths to the DXL exporter and
 * mirrors its progress on the host's bar. It holds the RunningFlag only around the export itself.
 * It logs the outcome with counts of anything the file could not carry, then repeats those lines
 * in one closing notice.
 */
#include "commands/dxl_export_command.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>

#include "platform/dxl/dxl_exporter.h"

namespace vp {

namespace {

// Progress values are int while the exporter counts in 64 bits, so 5,000,000,000 becomes
// 2,147,483,647 and a negative count becomes 0.
int ProgressValue(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

QString DxlExportStartedLine(const QString& databasePath, const QString& dxlPath) {
    return QStringLiteral("Exporting %1 to %2.").arg(databasePath, dxlPath);
}

QString DxlExportCompletedLine(std::int64_t documents, const QString& databasePath,
                               const QString& dxlPath) {
    return QStringLiteral("DXL export completed: %1 %2 of %3 written to %4.")
        .arg(QString::number(documents),
             documents == 1 ? QStringLiteral("document") : QStringLiteral("documents"),
             databasePath, dxlPath);
}

bool ChooseDxlExport(ShellServices& shell, QString* databasePath, QString* dxlPath) {
    *databasePath = shell.ChooseDatabaseFile();
    if (databasePath->isEmpty()) {
        return false;
    }
    *dxlPath = shell.ChooseSaveFile(SaveFileKind::DxlFile);
    return !dxlPath->isEmpty();
}

bool RunDxlExportJob(JobHost& host, const QString& databasePath, const QString& dxlPath) {
    host.running.Set(1);
    host.AppendLog(DxlExportStartedLine(databasePath, dxlPath));
    host.ShowProgress(true);
    bool ranged = false;
    const dxl::DxlExportResult result = dxl::ExportDxl(
        databasePath, dxlPath, QString(), [&](std::int64_t done, std::int64_t total) {
            // The range comes from the total of the first callback only; totals reported later
            // leave the bar's range as it was.
            if (!ranged) {
                host.SetProgressRange(0, ProgressValue(total));
                ranged = true;
            }
            host.SetProgressPos(ProgressValue(done));
            // Returning the flag's state is how a Stop, which clears the flag, reaches the
            // exporter between documents.
            return host.running.IsRunning();
        });
    host.ShowProgress(false);
    host.running.Set(0);
    QString text;
    if (result.ok) {
        host.AppendLog(DxlExportCompletedLine(result.documents, databasePath, dxlPath));
        host.AppendLog(QStringLiteral("Folder manifest written to %1.").arg(result.manifestPath));
        text = DxlExportCompletedLine(result.documents, databasePath, dxlPath);
        // What the file could not carry, as the command line says it.
        const auto tell = [&](std::int64_t count, const QString& what) {
            if (count > 0) {
                const QString line = QStringLiteral("%1: %2").arg(what, QString::number(count));
                host.AppendLog(line);
                text += u'\n' + line;
            }
        };
        tell(result.replacedCharacters,
             QStringLiteral("Characters XML cannot carry, replaced by U+FFFD"));
        tell(result.itemsWithUncarriedFlags,
             QStringLiteral("Items with flags DXL cannot carry (left out)"));
    } else {
        // A stop or a failure: the error names the file and why, and nothing was written.
        text = result.stopped ? result.error
                              : QStringLiteral("DXL export failed: %1").arg(result.error);
        host.AppendLog(text);
    }
    // Success shows the information icon, and a stop or a failure shows the warning icon.
    host.Notice(text, result.ok ? NoticeIcon::Information : NoticeIcon::Warning, NoticeButtons::Ok);
    return result.ok;
}

}  // namespace vp
