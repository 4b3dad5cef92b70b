/*
 * Finds the per-user folder and the workspace under the system's temporary folder or a chosen
 * base, and each is checked through EnsurePrivateFolder. The reason for a refusal goes into a
 * thread-local string, which LastError reports.
 */
#include "app/workspace.h"

#include <unistd.h>

#include "platform/files/scratch_files.h"

namespace vp {

namespace {

// There is one per thread, so each caller reads the reason its own last call left.
thread_local QString lastError;

}  // namespace

QString Workspace::SystemTempFolder() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty()) {
        base = QStringLiteral("/tmp");
    }
    // Trailing slashes are dropped but a lone "/" stays, so "/tmp//" becomes "/tmp".
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

QString Workspace::UserFolder() {
    lastError.clear();
    const QString folder =
        SystemTempFolder() + QStringLiteral("/vellumport-") + QString::number(::geteuid());
    return EnsurePrivateFolder(folder, &lastError) ? folder : QString();
}

QString Workspace::TempFolder(const QString& chosenTempPath) {
    lastError.clear();
    QString base = chosenTempPath;
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    // A chosen base equal to the system's temporary folder falls back to the per-user folder, so
    // users never share a workspace there.
    if (base.isEmpty() || base == SystemTempFolder()) {
        base = UserFolder();
        if (base.isEmpty()) {
            return QString();
        }
    }
    if (!base.endsWith(u'/')) {
        base += u'/';
    }
    const QString folder = base + QStringLiteral("TarnellMBOXTmp");
    if (!EnsurePrivateFolder(folder, &lastError)) {
        return QString();
    }
    return folder + u'/';
}

int Workspace::EmptyFolder(const QString& folder) {
    return vp::EmptyFolder(folder);
}

QString Workspace::FolderHolding(const QString& workspace) {
    QString folder = workspace;
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    const qsizetype slash = folder.lastIndexOf(u'/');
    // Example: "/a/b/" is trimmed to "/a/b" and gives "/a", while "/a" gives "/".
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QString Workspace::LastError() {
    return lastError;
}

}  // namespace vp
