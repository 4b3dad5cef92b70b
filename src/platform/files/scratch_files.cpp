/*
 * Creates and clears this user's private scratch folders and files with raw POSIX calls, so that
 * no step follows a symbolic link. Free numbered names come from a counter shared by every search
 * and seeded from the clock. MakeTempPath only probes names with lstat, while CreateScratchFile
 * claims a name with O_EXCL and moves on past names that exist. ScratchFolder makes its folder
 * with mkdtemp and keeps a descriptor to it, and every file and sub-folder is created relative to
 * that descriptor. Remove closes the descriptor, empties the folder by path through EmptyFolder,
 * then removes it.
 */
#include "platform/files/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vp {

namespace {

// There are 65536 candidate numbers. Each search tries every one once, wrapping with % kNumbers,
// so the hexadecimal part has one to four digits.
constexpr unsigned kNumbers = 0x10000;

// Reads the last error, so it must be called before anything else can change errno.
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString WithSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Without its trailing '/', which would make open() and lstat() follow a final link.
QString WithoutSlash(const QString& folder) {
    QString trimmed = folder;
    // The size() > 1 test keeps a lone "/" intact, while "a//" becomes "a".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    return trimmed;
}

// Where the next search for a free number starts: seeded from the clock like the system's
// unique names, then moving on so that one run does not retry the numbers it just used.
unsigned NextStart() {
    // Seeded once with the low 16 bits of the clock in milliseconds. fetch_add gives concurrent
    // callers different starts. The unsigned wrap at 2^32 is harmless because 2^32 is a multiple
    // of kNumbers, so the sequence stays continuous after the modulo.
    static std::atomic<unsigned> next{
        static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch() & 0xFFFF)};
    return next.fetch_add(1) % kNumbers;
}

// Any lstat failure other than ENOENT, a permission error for example, counts as taken, so a name
// is offered only when its absence is confirmed. lstat does not follow a final link, so a dangling
// link also counts as taken.
bool NameTaken(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

QString NumberedName(const QString& dir, unsigned number) {
    // For example, number 0x2A in "/tmp/x/" gives "/tmp/x/Tmp2A". The caller appends the
    // extension.
    return dir + QStringLiteral("Tmp") + QString::number(number, 16).toUpper();
}

// Empties the folder open as dirFd, never following a link; closes dirFd.
int EmptyDirectoryFd(int dirFd) {
    // On success fdopendir takes over dirFd, and closedir below closes it. On failure it is closed
    // here and the whole folder counts as one failure.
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
        // AT_SYMLINK_NOFOLLOW makes a link report itself, so a link to a folder takes the
        // unlinkat(..., 0) branch and only the link is removed.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++failures;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail, rather than lead elsewhere, if the entry is no
            // longer a folder. The recursive call closes childFd. When the child cannot be opened,
            // the rmdir below fails on the non-empty folder and counts once.
            const int childFd =
                ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// The steps run in order: mkdir with EEXIST tolerated, lstat of the path itself, the type check,
// the owner check, then chmod only when group or other bits are set. An existing folder keeps its
// contents.
bool EnsurePrivateFolder(const QString& dir, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // WithoutSlash matters here: lstat on "dir/" would follow a link named dir and report the
    // folder it points to.
    const QByteArray path = QFile::encodeName(WithoutSlash(dir));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return fail(QStringLiteral("cannot create %1: %2").arg(dir, ErrnoText()));
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        return fail(QStringLiteral("cannot inspect %1: %2").arg(dir, ErrnoText()));
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        return fail(QStringLiteral("%1 is not a folder but a link or a file").arg(dir));
    }
    if (st.st_uid != ::geteuid()) {
        return fail(QStringLiteral("%1 belongs to another user").arg(dir));
    }
    // 0077 masks the group and other bits. Mode 0755 has 0055 set and is changed to 0700, while
    // 0700 or 0500 gives 0 and is left as it is.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        return fail(QStringLiteral("cannot make %1 private: %2").arg(dir, ErrnoText()));
    }
    return true;
}

// An empty name returns 0 without touching the file system. So does a path that cannot be opened
// as a folder, such as a missing path, a link (O_NOFOLLOW) or a plain file.
int EmptyFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return 0;
    }
    const QByteArray path = QFile::encodeName(WithoutSlash(folder));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;  // a missing folder has nothing to empty
    }
    return EmptyDirectoryFd(fd);
}

// Only probes and creates nothing, so two callers can get the same name; the caller's exclusive
// create then refuses the second one. The ".tmp" companion is checked so the number is free under
// both extensions. With extension ".tmp" both checks look at the same name.
QString MakeTempPath(const QString& folder, const QString& extension) {
    const QString dir = WithSlash(folder);
    const unsigned start = NextStart();
    for (unsigned step = 0; step < kNumbers; ++step) {
        const QString stem = NumberedName(dir, (start + step) % kNumbers);
        const QString wanted = stem + extension;
        if (!NameTaken(QFile::encodeName(stem + QStringLiteral(".tmp"))) &&
            !NameTaken(QFile::encodeName(wanted))) {
            return wanted;
        }
    }
    return QString();
}

// Only EEXIST moves on to the next number. Any other open error ends the search at once, with
// errno still as open left it. path is set only on success.
int CreateScratchFile(const QString& folder, const QString& extension, QString& path) {
    const QString dir = WithSlash(folder);
    const unsigned start = NextStart();
    for (unsigned step = 0; step < kNumbers; ++step) {
        const QString candidate = NumberedName(dir, (start + step) % kNumbers) + extension;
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

// On failure path_ stays empty and dirFd_ stays -1, so IsValid is false. mkdtemp rewrites the six
// X's inside pattern in place, which is why pattern is then read back as the folder's name.
ScratchFolder::ScratchFolder(const QString& parent, const QString& prefix) {
    const QString base = WithSlash(parent);
    QByteArray pattern = QFile::encodeName(base + prefix + QStringLiteral("XXXXXX"));
    // mkdtemp makes a new folder of mode 0700 under a name nobody could have prepared.
    if (::mkdtemp(pattern.data()) == nullptr) {
        errorString_ =
            QStringLiteral("cannot create a private scratch folder in %1: %2").arg(base, ErrnoText());
        return;
    }
    // If the folder cannot be opened, the folder mkdtemp just made is removed again with rmdir.
    dirFd_ = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd_ < 0) {
        errorString_ = QStringLiteral("cannot open the scratch folder %1: %2")
                           .arg(QFile::decodeName(pattern), ErrnoText());
        ::rmdir(pattern.constData());
        return;
    }
    path_ = QFile::decodeName(pattern) + u'/';
}

ScratchFolder::~ScratchFolder() { Remove(); }

// Returns early once dirFd_ is -1, so a second Remove, or the destructor after an explicit Remove,
// does nothing. Emptying and removal go by path and their failures are ignored. rmdir fails if any
// entry is left.
void ScratchFolder::Remove() {
    if (dirFd_ < 0) {
        return;
    }
    ::close(dirFd_);
    dirFd_ = -1;
    EmptyFolder(path_);
    ::rmdir(QFile::encodeName(WithoutSlash(path_)).constData());
}

int ScratchFolder::CreateFile(const QString& name) {
    if (dirFd_ < 0) {
        errorString_ = QStringLiteral("no scratch folder");
        return -1;
    }
    // The unlinkat result is ignored, since a missing name is normal. Removing first and then
    // opening with O_EXCL means anything that appears at name between the two calls makes the open
    // fail rather than be reused. A folder at name survives unlinkat with flag 0, so the open then
    // fails.
    const QByteArray encoded = QFile::encodeName(name);
    ::unlinkat(dirFd_, encoded.constData(), 0);
    const int fd = ::openat(dirFd_, encoded.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errorString_ = QStringLiteral("cannot create %1: %2").arg(FilePath(name), ErrnoText());
    }
    return fd;
}

bool ScratchFolder::CreateFolder(const QString& name) {
    if (dirFd_ < 0) {
        errorString_ = QStringLiteral("no scratch folder");
        return false;
    }
    const QByteArray encoded = QFile::encodeName(name);
    // EEXIST is accepted. fstatat without following then confirms a real folder, so an existing
    // file or link under that name gives false.
    if (::mkdirat(dirFd_, encoded.constData(), 0700) != 0 && errno != EEXIST) {
        errorString_ = QStringLiteral("cannot create %1: %2").arg(FilePath(name), ErrnoText());
        return false;
    }
    struct stat st {};
    if (::fstatat(dirFd_, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
        errorString_ = QStringLiteral("%1 is not a folder").arg(FilePath(name));
        return false;
    }
    return true;
}

}  // namespace vp
