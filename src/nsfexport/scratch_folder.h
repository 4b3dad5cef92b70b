#pragma once

#include <QByteArrayView>
#include <QString>

namespace vp {

// A folder that only the save job can reach: created fresh (mode 0700) inside the system's
// temporary folder under an unpredictable name, and removed with everything in it when the
// object goes. Files are created through the folder's own descriptor and never through a
// link, so nothing planted by another user or named by a mail can redirect a write.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // False when the folder could not be created; ErrorString() then says why.
    bool IsValid() const { return dirFd_ >= 0; }
    QString ErrorString() const { return errorString_; }

    // The folder with a trailing '/'.
    QString Path() const { return path_; }
    QString FilePath(const QString& name) const { return path_ + name; }

    // Creates or truncates the file name (a plain final component) and writes bytes into it.
    bool WriteFile(const QString& name, QByteArrayView bytes);

    // Replaces whatever lies at name by a new empty file of ours, for a writer that then opens
    // the file by its path. A link at name is removed, not followed.
    bool PrepareFile(const QString& name);
    // As PrepareFile, and the new file stays open for writing: its descriptor, which the
    // caller closes; -1 when it cannot be made.
    int CreateFile(const QString& name);

    // Removes the file name if it is there (a link is removed as a link).
    void RemoveFile(const QString& name);

    // Removes the folder and everything in it; the object is invalid afterwards.
    void Remove();

private:
    int OpenForWriting(const QString& name, bool exclusive);

    QString path_;
    QString errorString_;
    int dirFd_ = -1;
};

}  // namespace vp
