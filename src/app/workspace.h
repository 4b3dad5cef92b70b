#pragma once

#include <QString>

namespace vp {

// The scratch workspace: the folder "TarnellMBOXTmp" inside a base folder that only this
// user can reach. Its contents never survive a start, a preview or a close.
//
// The base is the folder the user chose in the "Select File" dialog when there is one and it
// is not the system's temporary folder; otherwise a per-user folder "vellumport-<uid>" (mode
// 0700) inside the system's temporary folder, so that no two users share a workspace there. A
// workspace (or per-user base) that is a symbolic link, or that belongs to another user, is
// refused: TempFolder then returns an empty string and nothing is created or deleted there.
class Workspace {
public:
    // The path of the workspace with a trailing '/', created when missing (mode 0700);
    // empty when no safe workspace can be had. chosenTempPath may be empty.
    static QString TempFolder(const QString& chosenTempPath = QString());

    // Deletes everything inside folder, recursively; the folder itself stays. Symbolic links
    // are removed as links and never followed. Failures are ignored, as for files still open
    // elsewhere. Returns the number of entries that could not be removed.
    static int EmptyFolder(const QString& folder);

    // The folder that holds workspace (a path TempFolder returned): the chosen temporary
    // folder, or the per-user folder in the system's temporary folder.
    static QString FolderHolding(const QString& workspace);

    // The system's temporary folder ($TMPDIR or /tmp), without a trailing '/'.
    static QString SystemTempFolder();

    // The per-user folder "vellumport-<uid>" of the system's temporary folder (mode 0700),
    // without a trailing '/', created when missing; empty when it cannot be had safely. It
    // holds the default workspace, and the running copy's guard and socket beside it.
    static QString UserFolder();

    // Why the last TempFolder call returned empty, in plain words (empty when it did not).
    static QString LastError();
};

}  // namespace vp
