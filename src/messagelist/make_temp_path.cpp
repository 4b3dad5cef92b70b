#include "messagelist/make_temp_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <cerrno>

namespace vp {

namespace {

constexpr unsigned kNumbers = 0x10000;

// Where the next search for a free number starts: seeded from the clock like the system's
// unique names, then moving on so that one run does not retry the numbers it just used.
unsigned NextStart() {
    static std::atomic<unsigned> next{
        static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF)};
    return next.fetch_add(1) % kNumbers;
}

bool NameTaken(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

}  // namespace

QString MakeTempPath(const QString& folder, const QString& extension) {
    QString dir = folder;
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    const unsigned start = NextStart();
    for (unsigned step = 0; step < kNumbers; ++step) {
        const unsigned number = (start + step) % kNumbers;
        const QString stem = dir + QStringLiteral("Tmp") + QString::number(number, 16).toUpper();
        const QString wanted = stem + extension;
        if (!NameTaken(QFile::encodeName(stem + QStringLiteral(".tmp"))) &&
            !NameTaken(QFile::encodeName(wanted))) {
            return wanted;
        }
    }
    return QString();
}

int CreateScratchFile(const QString& folder, const QString& extension, QString& path) {
    QString dir = folder;
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    const unsigned start = NextStart();
    for (unsigned step = 0; step < kNumbers; ++step) {
        const unsigned number = (start + step) % kNumbers;
        const QString candidate =
            dir + QStringLiteral("Tmp") + QString::number(number, 16).toUpper() + extension;
        const QByteArray nativePath = QFile::encodeName(candidate);
        const int fd = ::open(nativePath.constData(),
                              O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;  // the folder is missing or cannot take a new file
        }
    }
    return -1;
}

}  // namespace vp
