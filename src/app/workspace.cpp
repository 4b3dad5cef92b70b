#include "app/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace vp {

namespace {

thread_local QString lastError;

QString FromLocal(const char* text) { return QString::fromLocal8Bit(text); }

// Creates dir (mode 0700) when missing and checks that it is a real folder of ours.
bool EnsurePrivateFolder(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        lastError = QStringLiteral("cannot create %1: %2").arg(dir, FromLocal(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        lastError = QStringLiteral("cannot inspect %1: %2").arg(dir, FromLocal(std::strerror(errno)));
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        lastError = QStringLiteral("%1 is not a folder but a link or a file").arg(dir);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        lastError = QStringLiteral("%1 belongs to another user").arg(dir);
        return false;
    }
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        lastError = QStringLiteral("cannot make %1 private: %2").arg(dir, FromLocal(std::strerror(errno)));
        return false;
    }
    return true;
}

// Empties the folder open as dirFd, never following a link; closes dirFd.
int EmptyDirectoryFd(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 1;
    }
    int failures = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++failures;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd >= 0) {
                failures += EmptyDirectoryFd(childFd);
            }
            if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
                ++failures;
            }
        } else if (::unlinkat(dirFd, name, 0) != 0) {
            ++failures;
        }
    }
    ::closedir(dir);
    return failures;
}

}  // namespace

QString Workspace::SystemTempFolder() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty()) {
        base = QStringLiteral("/tmp");
    }
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

QString Workspace::TempFolder(const QString& chosenTempPath) {
    lastError.clear();
    QString base = chosenTempPath;
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    if (base.isEmpty() || base == SystemTempFolder()) {
        base = SystemTempFolder() + QStringLiteral("/vellumport-") + QString::number(::geteuid());
        if (!EnsurePrivateFolder(base)) {
            return QString();
        }
    }
    if (!base.endsWith(u'/')) {
        base += u'/';
    }
    const QString folder = base + QStringLiteral("TarnellMBOXTmp");
    if (!EnsurePrivateFolder(folder)) {
        return QString();
    }
    return folder + u'/';
}

int Workspace::EmptyFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return 0;
    }
    QString trimmed = folder;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);  // a trailing '/' would make open() follow a final link
    }
    const QByteArray path = QFile::encodeName(trimmed);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;  // a missing folder has nothing to empty
    }
    return EmptyDirectoryFd(fd);
}

QString Workspace::LastError() { return lastError; }

}  // namespace vp
