/*
 * Manages a private temporary folder for the save job. The constructor creates it with mkdtemp and
 * keeps a descriptor to it. Every later open and unlink goes through openat or unlinkat on that
 * descriptor, with O_NOFOLLOW on opens, so names resolve inside the folder that was created.
 * Failures leave a message for ErrorString. Remove, which the destructor also runs, closes the
 * descriptor and then empties and deletes the folder.
 */
#include "nsfexport/scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/workspace.h"

namespace vp {

namespace {

QString ErrnoText() {
    // errno is read at the call, so this must run right after the call that failed.
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

ScratchFolder::ScratchFolder() {
    // mkdtemp overwrites the six X's in place, so afterwards pattern holds the real folder name.
    QByteArray pattern = QFile::encodeName(Workspace::SystemTempFolder() +
                                           QStringLiteral("/vellumport-save-XXXXXX"));
    // mkdtemp makes a new folder of mode 0700 under a name nobody could have prepared.
    if (::mkdtemp(pattern.data()) == nullptr) {
        errorString_ = QStringLiteral("cannot create a private scratch folder in %1: %2")
                           .arg(Workspace::SystemTempFolder(), ErrnoText());
        return;
    }
    // O_DIRECTORY with O_NOFOLLOW makes the open fail if the name is no longer a plain directory;
    // O_CLOEXEC keeps the descriptor out of child processes.
    dirFd_ = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd_ < 0) {
        errorString_ = QStringLiteral("cannot open the scratch folder %1: %2")
                           .arg(QFile::decodeName(pattern), ErrnoText());
        ::rmdir(pattern.constData());
        return;
    }
    path_ = QFile::decodeName(pattern) + u'/';
}

ScratchFolder::~ScratchFolder() {
    Remove();
}

void ScratchFolder::Remove() {
    // Returns at once when construction failed or Remove already ran, so the destructor after an
    // explicit Remove does nothing.
    if (dirFd_ < 0) {
        return;
    }
    ::close(dirFd_);
    dirFd_ = -1;
    Workspace::EmptyFolder(path_);
    QString folder = path_;
    // path_ ends in '/', which is dropped before rmdir.
    folder.chop(1);
    ::rmdir(QFile::encodeName(folder).constData());
}

int ScratchFolder::OpenForWriting(const QString& name, bool exclusive) {
    if (dirFd_ < 0) {
        errorString_ = QStringLiteral("no scratch folder");
        return -1;
    }
    const QByteArray encoded = QFile::encodeName(name);
    // With exclusive set, O_EXCL fails if anything, a link included, is at name; otherwise O_TRUNC
    // empties an existing file. O_NOFOLLOW refuses a final symlink, and 0600 keeps a new file
    // owner-only.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::openat(dirFd_, encoded.constData(), flags, 0600);
    if (fd < 0) {
        errorString_ = QStringLiteral("cannot create %1: %2").arg(FilePath(name), ErrnoText());
    }
    return fd;
}

bool ScratchFolder::WriteFile(const QString& name, QByteArrayView bytes) {
    const int fd = OpenForWriting(name, false);
    if (fd < 0) {
        return false;
    }
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // write may store fewer bytes than asked, so the loop advances by what was written and retries
    // calls interrupted by a signal.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorString_ = QStringLiteral("cannot write %1: %2").arg(FilePath(name), ErrnoText());
            ::close(fd);
            return false;
        }
        data += written;
        left -= written;
    }
    // A close failure is reported too, since a write error can surface only when the file is
    // closed.
    if (::close(fd) != 0) {
        errorString_ = QStringLiteral("cannot write %1: %2").arg(FilePath(name), ErrnoText());
        return false;
    }
    return true;
}

bool ScratchFolder::PrepareFile(const QString& name) {
    const int fd = CreateFile(name);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

int ScratchFolder::CreateFile(const QString& name) {
    // Unlinking first lets the exclusive create succeed when an old file or a link sits at name,
    // and ensures the descriptor belongs to a file just made.
    RemoveFile(name);
    return OpenForWriting(name, true);
}

void ScratchFolder::RemoveFile(const QString& name) {
    if (dirFd_ >= 0) {
        ::unlinkat(dirFd_, QFile::encodeName(name).constData(), 0);
    }
}

}  // namespace vp
