#pragma once

#include <QString>

namespace vp {

// Scratch files: one set of rules for every file the program writes for a moment (preview
// pages, a save's attachment copies, opened attachments). A scratch folder is a real folder
// of this user's, mode 0700, never reached through a link; a scratch file is created
// exclusively (O_EXCL), never through a link (O_NOFOLLOW), mode 0600; removal never follows a
// link either.

// Creates dir (mode 0700) when missing and checks that it is a real folder of this user's,
// making it private when others could reach it. False, with error saying why in plain words,
// when it is a link, not a folder, another user's, or cannot be made or made private.
bool EnsurePrivateFolder(const QString& dir, QString* error);

// Deletes everything inside folder, recursively; the folder itself stays. Links are removed
// as links and never followed. Failures are passed over, as for files still open elsewhere.
// Returns the number of entries that could not be removed.
int EmptyFolder(const QString& folder);

// A fresh scratch file name in folder: "Tmp" followed by up to four upper-case hexadecimal
// digits and the wanted extension (given with its dot, e.g. ".eml"), as the system's unique
// temporary names are made. A number is taken only when neither "Tmp<digits>.tmp" nor the
// name with the wanted extension exists; the caller creates the file exclusively (O_EXCL), so
// a name taken meanwhile fails the creation instead of being shared, and so does a folder
// that is missing or cannot take a new file. Empty when every number is taken.
QString MakeTempPath(const QString& folder, const QString& extension);

// Creates a new scratch file in folder, named as MakeTempPath names them, exclusively,
// passing over names that exist. Returns its open descriptor (read and write) and sets path;
// -1 (errno says why) when the folder cannot take a new file.
int CreateScratchFile(const QString& folder, const QString& extension, QString& path);

// A folder that only its owner can reach: created fresh (mode 0700) inside parent under an
// unpredictable name beginning with prefix, and removed with everything in it when the object
// goes. Files are created through the folder's own descriptor and never through a link, so
// nothing planted by another user or named by a mail can redirect a write.
class ScratchFolder {
public:
    ScratchFolder(const QString& parent, const QString& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // False when the folder could not be created; ErrorString() then says why.
    bool IsValid() const { return dirFd_ >= 0; }
    QString ErrorString() const { return errorString_; }

    // The folder with a trailing '/'.
    QString Path() const { return path_; }
    QString FilePath(const QString& name) const { return path_ + name; }

    // Replaces whatever lies at name (a plain final component) by a new empty file of ours,
    // open for writing: its descriptor, which the caller closes; -1 when it cannot be made. A
    // link at name is removed, not followed. One open and no sync, as a scratch copy needs.
    int CreateFile(const QString& name);

    // Creates the sub-folder name (mode 0700) if it is not there: false when it cannot be
    // made or is not a real folder.
    bool CreateFolder(const QString& name);

    // Removes the folder and everything in it; the object is invalid afterwards.
    void Remove();

private:
    QString path_;
    QString errorString_;
    int dirFd_ = -1;
};

}  // namespace vp
