// The open source file and the read of one message block through it.

#include "mailbox/mailbox_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/mime/header_extent.h"

namespace vp {

namespace {

// A block is read whole into memory and handed on as one piece; the store keeps an item's
// length in 32 bits. A longer block is refused as an error for that message rather than
// read in part.
constexpr std::uint64_t kMaxBlockLength = 0xFFFFFFFFu;

// Whether the header block of the block [begin, end) of fd ends within the longest the
// message component reads, looked at a piece at a time. Empty on a read error (errno tells).
std::optional<bool> HeaderBlockFits(int fd, std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t stop = std::min(end, begin + mime::kLongestHeaderBlock);
    std::vector<char> piece(64 * 1024);
    mime::HeaderExtent extent;
    for (std::uint64_t at = begin; at < stop && !extent.Ended();) {
        const ssize_t got =
            ::pread(fd, piece.data(), std::min<std::uint64_t>(piece.size(), stop - at),
                    static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = 0;
            }
            return std::nullopt;
        }
        extent.Feed(piece.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return extent.Ended();
}

// One message file, open for the read of its block.
struct MessageFileHandle {
    int fd = -1;
    std::uint64_t length = 0;

    MessageFileHandle() = default;
    MessageFileHandle(const MessageFileHandle&) = delete;
    MessageFileHandle& operator=(const MessageFileHandle&) = delete;
    ~MessageFileHandle() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // False with errno set when the file cannot be opened or is no regular file.
    bool Open(const QString& path) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        length = static_cast<std::uint64_t>(info.st_size);
        return true;
    }
};

}  // namespace

CMailboxFile::CMailboxFile() = default;

CMailboxFile::~CMailboxFile() {
    offsets.clear();
    attachmentNames.clear();
    file_.close();
}

bool CMailboxFile::OpenSource(const QString& path) {
    if (file_.isOpen()) {
        file_.close();
    }
    errorString_.clear();
    scanComplete_ = false;
    messageFiles_.reset();
    file_.setFileName(path);
    if (QFileInfo(path).isDir()) {
        errorString_ = QStringLiteral("it is a folder, not a file");
        return false;
    }
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        errorString_ = file_.errorString();
        return false;
    }
    return true;
}

bool CMailboxFile::OpenMessageFiles(const QString& mailboxPath, const QStringList& files) {
    if (file_.isOpen()) {
        file_.close();
    }
    errorString_.clear();
    offsets.clear();
    messageFiles_ = files;
    mailboxPath_ = mailboxPath;
    std::uint64_t at = 0;
    offsets.push_back(at);
    for (const QString& path : files) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            errorString_ =
                QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            scanComplete_ = false;
            return false;
        }
        at += static_cast<std::uint64_t>(info.st_size);
        offsets.push_back(at);
    }
    scanComplete_ = true;
    return true;
}

QString CMailboxFile::MessageFilePath(std::size_t index) const {
    if (!messageFiles_ || index >= static_cast<std::size_t>(messageFiles_->size())) {
        return QString();
    }
    return messageFiles_->at(static_cast<qsizetype>(index));
}

std::optional<CMailboxFile::MaildirMark> CMailboxFile::MaildirMarkOf(std::size_t index) const {
    const QString path = MessageFilePath(index);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 4) {
        return std::nullopt;
    }
    const QStringView folder = QStringView(path).sliced(slash - 4, 4);
    if (folder != u"/new" && folder != u"/cur") {
        return std::nullopt;
    }
    MaildirMark mark;
    mark.inNew = folder == u"/new";
    const QStringView name = QStringView(path).sliced(slash + 1);
    if (const qsizetype info = name.lastIndexOf(u":2,"); info >= 0) {
        mark.flags = name.sliced(info + 3).toLatin1();
    }
    return mark;
}

std::uint64_t CMailboxFile::SourceLength() const {
    if (messageFiles_) {
        return offsets.empty() ? 0 : offsets.back();
    }
    return static_cast<std::uint64_t>(file_.size());
}

bool CMailboxFile::ReadBlock(std::size_t index, QByteArray& bytes) {
    // Emptied but not freed: the jobs read every block into the same array, and a buffer
    // allocated anew for each block costs fresh pages (and a system call for a large one).
    // Only a very large buffer goes, so that one huge message does not stay resident.
    constexpr qsizetype kKeptCapacity = 16 * 1024 * 1024;
    if (bytes.capacity() > kKeptCapacity) {
        bytes = QByteArray();
    } else {
        bytes.resize(0);
    }
    if (offsets.size() < 2 || index >= offsets.size() - 1) {
        errorString_ = QStringLiteral("there is no message %1 in the table").arg(index + 1);
        return false;
    }
    // A message of its own file: the whole file as it is now.
    MessageFileHandle own;
    if (messageFiles_) {
        if (!own.Open(MessageFilePath(index))) {
            errorString_ = QStringLiteral("cannot read message %1 (%2): %3")
                               .arg(QString::number(index + 1), MessageFilePath(index),
                                    QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    const std::uint64_t begin = messageFiles_ ? 0 : offsets[index];
    const std::uint64_t end = messageFiles_ ? own.length : offsets[index + 1];
    if (end < begin) {
        errorString_ = QStringLiteral("message %1 has a broken boundary").arg(index + 1);
        return false;
    }
    if (end - begin > kMaxBlockLength) {
        errorString_ = QStringLiteral("message %1 is longer than 4 GiB (%2 bytes)")
                           .arg(QString::number(index + 1), QString::number(end - begin));
        return false;
    }
    // One positioned read per block: no seek, and the file position the scan uses stays.
    const int fd = messageFiles_ ? own.fd : file_.handle();
    // A block that may hold a header block longer than the message component reads is looked
    // at first, so that such a message is never held in memory.
    if (end - begin > mime::kLongestHeaderBlock) {
        const std::optional<bool> fits = HeaderBlockFits(fd, begin, end);
        if (!fits) {
            errorString_ = QStringLiteral("cannot read message %1: %2")
                               .arg(QString::number(index + 1),
                                    errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                               : QStringLiteral("the file ended early"));
            return false;
        }
        if (!*fits) {
            errorString_ =
                QStringLiteral("the header of message %1 is longer than %2 bytes")
                    .arg(QString::number(index + 1), QString::number(mime::kLongestHeaderBlock));
            return false;
        }
    }
    bytes.resize(static_cast<qsizetype>(end - begin));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                    static_cast<off_t>(begin + static_cast<std::uint64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            errorString_ = got < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : QStringLiteral("the file ended early");
            errorString_ = QStringLiteral("cannot read message %1: %2")
                               .arg(QString::number(index + 1), errorString_);
            bytes.clear();
            return false;
        }
        done += static_cast<qsizetype>(got);
    }
    return true;
}

bool CMailboxFile::ReadBlockHead(std::size_t index, std::size_t maxBytes, QByteArray& bytes) {
    bytes.clear();
    if (offsets.size() < 2 || index >= offsets.size() - 1 || offsets[index + 1] < offsets[index]) {
        return false;
    }
    const std::uint64_t begin = offsets[index];
    bytes.resize(
        static_cast<qsizetype>(std::min<std::uint64_t>(offsets[index + 1] - begin, maxBytes)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(file_.handle(), bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                    static_cast<off_t>(begin + static_cast<std::uint64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            bytes.clear();
            return false;
        }
        done += static_cast<qsizetype>(got);
    }
    return true;
}

std::uint64_t CMailboxFile::MessageCount() const {
    return offsets.size() < 2 ? 0 : offsets.size() - 1;
}

}  // namespace vp
