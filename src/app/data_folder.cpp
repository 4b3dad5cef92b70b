/*
 * Picks the run-time data folder. It is share/vellumport one level above the program's folder when
 * that folder exists, otherwise the program's folder itself.
 */
#include "app/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vp {

QString DataFolderOf(const QString& programFolder) {
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/vellumport"));
    return QFileInfo(installed).isDir() ? installed : programFolder;
}

QString DataFolder() { return DataFolderOf(QCoreApplication::applicationDirPath()); }

}  // namespace vp
