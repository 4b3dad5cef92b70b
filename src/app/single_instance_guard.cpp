#include "app/single_instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "app/workspace.h"

namespace vp {

QString SingleInstanceGuard::DefaultLockPath() {
    const QString folder = Workspace::UserFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/vellumport.lock");
}

SingleInstanceGuard::SingleInstanceGuard(const QString& lockPath) {
    if (lockPath.isEmpty()) {
        return;  // no guard to be had: behave as the only copy
    }
    fd_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd_ < 0) {
        return;
    }
    // A lock belongs to its open file: another open of the file, in this process or
    // another, is refused while this one holds it.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        alreadyRunning_ = (errno == EWOULDBLOCK);
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace vp
