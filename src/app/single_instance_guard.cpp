#include "app/single_instance_guard.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vp {

SingleInstanceGuard::SingleInstanceGuard(const QString& name) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;  // no guard to be had: behave as the only copy
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray key = name.toUtf8();
    // sun_path[0] stays 0: the abstract namespace, no file on disk.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(key.size()),
                                                     sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, key.constData(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        alreadyRunning_ = (errno == EADDRINUSE);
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
