// The walk over a chosen folder that finds the mailboxes in it.
#include "mailbox/collection_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include "mailbox/mailbox_look.h"
#include "mailbox/notes_folder_names.h"

namespace vp {

// Mbox leaves the switch and takes the shared return after it, so any value not matched by a case
// also gives "mbox".
QString MailboxFormatName(MailboxFormat format) {
    switch (format) {
        case MailboxFormat::Imm:
            return QStringLiteral("imm");
        case MailboxFormat::Maildir:
            return QStringLiteral("maildir");
        case MailboxFormat::Eml:
            return QStringLiteral("eml");
        case MailboxFormat::Mbox:
            break;
    }
    return QStringLiteral("mbox");
}

// With an empty why, the parenthesised reason is left off, e.g. "Not a mailbox: /m/a.txt"; Resolve
// and LookThrough pass reasons such as "not a regular file".
QString NotAMailboxLine(const QString& path, const QString& why) {
    return why.isEmpty() ? QStringLiteral("Not a mailbox: %1").arg(path)
                         : QStringLiteral("Not a mailbox: %1 (%2)").arg(path, why);
}

// Only a count of exactly one takes the singular wording; any other count takes the plural.
// WalkCollection calls this only when the count is above zero.
QString SkippedFilesLine(std::int64_t count, const QString& folder) {
    return count == 1 ? QStringLiteral("Skipped 1 file of %1 that is not a mailbox.").arg(folder)
                      : QStringLiteral("Skipped %1 files of %2 that are not mailboxes.")
                            .arg(QString::number(count), folder);
}

QString NoMailboxFoundText(const QString& folder) {
    return QStringLiteral("No mailbox found in %1.").arg(folder);
}

QString CouldNotReadLine(const QString& path, const QString& reason) {
    return QStringLiteral("Could not read %1: %2.").arg(path, reason);
}

// Plain characters are copied as they are, and each "&…-" run is replaced: "&-" becomes a literal
// "&", so "a&-b" gives "a&b", and anything else is read as base64 of big-endian UTF-16. An "&"
// with no closing "-", a base64 error or an odd byte count returns the whole input unchanged,
// never a partly decoded name.
QString DecodeModifiedUtf7(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) != u'&') {
            out += name.at(i);
            continue;
        }
        const qsizetype end = name.indexOf(u'-', i + 1);
        if (end < 0) {
            return name;
        }
        if (end == i + 1) {
            out += u'&';
        } else {
            // Modified base64 writes "/" as ","; swapping it back lets Qt's standard base64
            // decoder read the run.
            QByteArray base64 = name.sliced(i + 1, end - i - 1).toLatin1().replace(',', '/');
            const auto decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            // Each UTF-16 code unit takes two bytes, so an odd byte count cannot be split into
            // units and the name is kept as given.
            if (!decoded || decoded.decoded.size() % 2 != 0) {
                return name;
            }
            // Each byte pair becomes one code unit, high byte first; a surrogate pair arrives as
            // two units and so rebuilds a character outside the basic plane.
            for (qsizetype k = 0; k < decoded.decoded.size(); k += 2) {
                out += QChar(
                    static_cast<char16_t>((static_cast<unsigned char>(decoded.decoded[k]) << 8) |
                                          static_cast<unsigned char>(decoded.decoded[k + 1])));
            }
        }
        // Jumps to the closing "-"; the loop's ++i then steps past it.
        i = end;
    }
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// How much of a file's start is read to tell what it is.
constexpr qsizetype kLookLength = 512;

// Device plus inode identifies one file however it is reached, so seen_ can tell a second path to
// the same folder or file.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// Scales the device before combining it with the inode, so equal inode numbers on different
// devices tend to hash apart; equality still compares both fields.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.device) * 1000003u ^
                                          static_cast<std::uint64_t>(id.inode));
    }
};

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Decode(const QByteArray& name) {
    return QFile::decodeName(name);
}

bool EndsWith(const QByteArray& name, QByteArrayView suffix) {
    return name.endsWith(suffix);
}

// Uses stat rather than lstat, so a link to a regular file also counts; used to recognise the
// "mbox" file inside a bundle.
bool IsRegularFile(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Works on its own copy and strips at most one leading UTF-8 byte-order mark.
QByteArray WithoutByteOrderMark(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    return bytes;
}

// A first line that begins a message on its own: a header field ("Name:") or "From ".
bool BeginsLikeAMessage(const QByteArray& start) {
    const QByteArray bytes = WithoutByteOrderMark(start);
    if (bytes.startsWith("From ")) {
        return true;
    }
    // Every byte before the first ':' must be printable ASCII other than a space, and there must
    // be at least one. "Subject: hi" passes, while ": x", "Sub ject:" and a start with no ':' in
    // the bytes read all fail.
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == ':') {
            return i > 0;
        }
        if (c <= 0x20 || c >= 0x7f) {
            return false;
        }
        ++i;
    }
    return false;
}

// The names in a folder, in byte order; empty with errno set when it cannot be read.
std::optional<std::vector<QByteArray>> ListFolder(const QByteArray& path) {
    DIR* dir = ::opendir(path.constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on error; clearing errno before each call is the
    // only way to tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    // closedir may change errno, so the readdir error is saved first and restored for the caller's
    // CannotRead.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    // Sorting makes the order independent of how the file system lists entries, which fixes the
    // order of messages and of .eml files.
    std::sort(names.begin(), names.end());
    return names;
}

// Holds the state of one walk: a stack of folders still to look through (pending_), the
// device/inode pairs already taken (seen_), and the result being built. Run seeds all three, so it
// is called once per Walker.
class Walker {
public:
    Walker(JobHost& host, const QString& folder, bool nameEachSkipped)
        : host_(host), folder_(folder), nameEachSkipped_(nameEachSkipped) {}

    CollectionWalkResult Run();

private:
    // A folder to look through: where it is and the Notes folder levels of what lies in it.
    struct Folder {
        QByteArray path;
        QStringList parts;  // the levels of this folder's own name (empty: the walked folder)
    };

    // What an entry is once links are resolved.
    struct Entry {
        QByteArray path;      // as found in the tree (a link keeps its own path)
        QByteArray realPath;  // where to read it
        struct stat info {};
        bool usable = false;
    };

    Entry Resolve(const QByteArray& path);
    void LookThrough(const Folder& folder);
    void AddMaildir(const QByteArray& path, const QStringList& parts);
    QStringList MessageFilesOf(const QByteArray& maildir);
    bool IsMaildir(const QByteArray& path);
    void Skip(const QByteArray& path, const QString& why = QString());
    void CannotRead(const QByteArray& path, int error);
    bool KeepGoing();
    void Add(const QByteArray& path, const QStringList& parts, MailboxFormat format,
             QStringList messageFiles = {});
    QStringList NameOf(const QStringList& parts) const;

    JobHost& host_;
    QString folder_;
    bool nameEachSkipped_;
    // Set by Run from realpath; Resolve follows a link only to this path or to a path below it.
    QByteArray root_;   // the walked folder's real path
    QString rootName_;  // its own name, for a mailbox that is the walked folder itself
    CollectionWalkResult result_;
    // Holds the folders entered and the regular files taken, so a second link to either is passed
    // over without being counted as skipped.
    std::unordered_set<FileId, FileIdHash> seen_;
    std::vector<Folder> pending_;
    // Counts every entry KeepGoing was asked about, in folders and in maildir cur/new alike; used
    // only in the status line.
    std::int64_t looked_ = 0;
    Clock::time_point lastStatus_;
};

// Called before each entry is handled. A cleared RunningFlag sets result_.stopped, which Run's
// loop and AddMaildir read, and leaves that entry untouched. The status text changes at most once
// every 200 ms.
bool Walker::KeepGoing() {
    if (!host_.running.IsRunning()) {
        result_.stopped = true;
        return false;
    }
    ++looked_;
    const Clock::time_point now = Clock::now();
    if (now - lastStatus_ >= std::chrono::milliseconds(200)) {
        lastStatus_ = now;
        host_.SetStatusText(
            QStringLiteral("Looking through %1: %2 files and folders, %3 "
                           "mailboxes found")
                .arg(folder_, QString::number(looked_), QString::number(result_.mailboxes.size())));
    }
    return true;
}

// Every skip is counted for the summary line, whether or not it is also named in the log.
void Walker::Skip(const QByteArray& path, const QString& why) {
    ++result_.skipped;
    if (nameEachSkipped_) {
        host_.AppendLog(NotAMailboxLine(Decode(path), why));
    }
}

void Walker::CannotRead(const QByteArray& path, int error) {
    host_.AppendLog(CouldNotReadLine(Decode(path), ErrnoText(error)));
}

// Empty parts stand for the walked folder itself, which is named by rootName_ rather than by an
// empty name.
QStringList Walker::NameOf(const QStringList& parts) const {
    return parts.isEmpty() ? QStringList{rootName_} : parts;
}

// The joined name may still equal another mailbox's; Run later passes every name through
// DistinctFolderNames.
void Walker::Add(const QByteArray& path, const QStringList& parts, MailboxFormat format,
                 QStringList messageFiles) {
    FoundMailbox found;
    found.path = Decode(path);
    found.folderName = JoinFolderParts(NameOf(parts));
    found.format = format;
    found.messageFiles = std::move(messageFiles);
    result_.mailboxes.push_back(std::move(found));
}

Walker::Entry Walker::Resolve(const QByteArray& path) {
    Entry entry;
    entry.path = path;
    entry.realPath = path;
    // A failed lstat is logged as unreadable and is not counted as skipped.
    if (::lstat(path.constData(), &entry.info) != 0) {
        CannotRead(path, errno);
        return entry;
    }
    if (S_ISLNK(entry.info.st_mode)) {
        char* real = ::realpath(path.constData(), nullptr);
        if (real == nullptr) {
            Skip(path, QStringLiteral("a link to nothing"));
            return entry;
        }
        entry.realPath = QByteArray(real);
        std::free(real);
        // The "/" added to root_ keeps a sibling with a longer name out. With root_ "/m", the
        // target "/m/a" passes, but "/mx/a" fails because it does not begin with "/m/".
        if (entry.realPath != root_ && !entry.realPath.startsWith(root_ + '/')) {
            Skip(path, QStringLiteral("a link that leads out of %1, not followed").arg(folder_));
            return entry;
        }
        // info is replaced by the target's stat, so the caller sees the kind of file the link
        // leads to, not the link itself.
        if (::stat(entry.realPath.constData(), &entry.info) != 0) {
            CannotRead(path, errno);
            return entry;
        }
    }
    entry.usable = true;
    return entry;
}

// Both cur and new must be folders, found through links too; tmp is not required.
bool Walker::IsMaildir(const QByteArray& path) {
    struct stat info {};
    return ::stat((path + "/cur").constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::stat((path + "/new").constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The messages of a maildir: the regular files of cur/ and new/, merged in name order. A file
// moves from new/ to cur/ and gains flags after ":2," as it is read; its unique part, and so
// its place, stays.
QStringList Walker::MessageFilesOf(const QByteArray& maildir) {
    // The pairs sort on the name first, so the path decides the order only when the same name is
    // in both cur and new.
    std::vector<std::pair<QByteArray, QByteArray>> files;  // name, path
    for (const QByteArrayView sub : {QByteArrayView("cur"), QByteArrayView("new")}) {
        const QByteArray folder = maildir + '/' + sub.toByteArray();
        const auto names = ListFolder(folder);
        // A missing or unreadable cur or new is logged, and the other one is still listed.
        if (!names) {
            CannotRead(folder, errno);
            continue;
        }
        for (const QByteArray& name : *names) {
            // A stop returns an empty list; AddMaildir then sees result_.stopped and adds no
            // half-listed maildir.
            if (!KeepGoing()) {
                return {};
            }
            const QByteArray path = folder + '/' + name;
            struct stat info {};
            // Dot files and anything that is not a regular file by lstat, links included, are
            // counted as skipped rather than followed.
            if (name.startsWith('.') || ::lstat(path.constData(), &info) != 0 ||
                !S_ISREG(info.st_mode)) {
                Skip(path);
                continue;
            }
            files.emplace_back(name, path);
        }
    }
    std::sort(files.begin(), files.end());
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(files.size()));
    for (const auto& file : files) {
        paths.append(Decode(file.second));
    }
    return paths;
}

void Walker::AddMaildir(const QByteArray& path, const QStringList& parts) {
    QStringList files = MessageFilesOf(path);
    if (!result_.stopped) {
        Add(path, parts, MailboxFormat::Maildir, std::move(files));
    }
}

// Lists one folder and adds it as a maildir first when it holds cur and new. It then takes each
// entry in byte order. Ordinary subfolders go onto pending_ for Run to visit later, while a
// Maildir++ subfolder is added at once and its contents are not queued. Regular files are judged
// by their first kLookLength bytes, and the .eml files found are added as one mailbox after the
// loop.
void Walker::LookThrough(const Folder& folder) {
    const auto names = ListFolder(folder.path);
    if (!names) {
        CannotRead(folder.path, errno);
        return;
    }
    // Lets the empty-file test below ask whether a sibling "name.msf" exists without another
    // file-system call.
    const QSet<QByteArray> present(names->begin(), names->end());
    const bool maildir = IsMaildir(folder.path);
    if (maildir) {
        AddMaildir(folder.path, folder.parts);
    }
    QStringList emlFiles;
    for (const QByteArray& name : *names) {
        if (!KeepGoing()) {
            return;
        }
        // A maildir's own cur, new and tmp are neither entered nor counted; their messages come
        // from MessageFilesOf.
        if (maildir && (name == "cur" || name == "new" || name == "tmp")) {
            continue;
        }
        const QByteArray path = folder.path + '/' + name;
        Entry entry = Resolve(path);
        if (!entry.usable) {
            continue;
        }
        const FileId id{entry.info.st_dev, entry.info.st_ino};
        if (S_ISDIR(entry.info.st_mode)) {
            // The folder is marked seen before the Maildir++ test, so one reached again through a
            // link is never added twice.
            if (!seen_.insert(id).second) {
                continue;  // entered already: a link back up, or a second way in
            }
            // A Maildir++ subfolder ".A.B" of maildir M is the mailbox "M\A\B".
            if (maildir && name.startsWith('.') && name.size() > 1 && IsMaildir(path)) {
                // For maildir parts ["M"], the entry ".A.B" gives ["M","A","B"]; empty levels, as
                // in "..A", are dropped. A maildir that is the walked folder starts from
                // rootName_.
                QStringList parts = NameOf(folder.parts);
                for (const QString& level : Decode(name.mid(1)).split(u'.', Qt::SkipEmptyParts)) {
                    parts.append(DecodeModifiedUtf7(level));
                }
                AddMaildir(path, parts);
                continue;
            }
            QByteArray level = name;
            // The length checks keep a name that is nothing but the suffix, such as ".sbd", whole.
            // "X.mbox" is shortened only when it holds a regular file named "mbox".
            if (EndsWith(level, ".sbd") && level.size() > 4) {
                level.chop(4);
            } else if (EndsWith(level, ".mbox") && level.size() > 5 &&
                       IsRegularFile(path + "/mbox")) {
                level.chop(5);  // an Apple Mail bundle
            }
            // Run pops from the back, so the folders queued last are visited first; the order does
            // not matter, because Run sorts the result afterwards.
            pending_.push_back({path, folder.parts + QStringList{Decode(level)}});
            continue;
        }
        if (!S_ISREG(entry.info.st_mode)) {
            Skip(path, QStringLiteral("not a regular file"));
            continue;
        }
        if (!seen_.insert(id).second) {
            continue;  // the same file reached by a link
        }
        if (maildir) {
            Skip(path);  // a maildir's own files: its index, its subscriptions
            continue;
        }
        // The file is opened at realPath, the link's resolved target, while logs keep showing
        // path.
        const int fd = ::open(entry.realPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            CannotRead(path, errno);
            continue;
        }
        QByteArray start(kLookLength, Qt::Uninitialized);
        // One read of at most kLookLength bytes; a short read simply leaves a shorter start for
        // the tests below.
        const ssize_t got = ::read(fd, start.data(), static_cast<size_t>(start.size()));
        const int readError = errno;
        ::close(fd);
        if (got < 0) {
            CannotRead(path, readError);
            continue;
        }
        start.resize(got);
        const QString nameText = Decode(name);
        // The tests run in order and the first match wins. They are: a ".eml" name in any case
        // with a header-like start; a "From " start under any name; an empty file with a
        // "name.msf" sibling; a case-sensitive ".imm" name with content that LookAtMailbox
        // accepts. Anything else is skipped. For example, an empty "Inbox" beside "Inbox.msf"
        // becomes an empty mbox named "Inbox".
        if (nameText.endsWith(QStringLiteral(".eml"), Qt::CaseInsensitive) &&
            BeginsLikeAMessage(start)) {
            emlFiles.append(Decode(path));
        } else if (WithoutByteOrderMark(start).startsWith("From ")) {
            // A bundle's "mbox" is named after its bundle.
            const bool bundled = name == "mbox" && EndsWith(folder.path, ".mbox");
            Add(path, bundled ? folder.parts : folder.parts + QStringList{nameText},
                MailboxFormat::Mbox);
        } else if (start.isEmpty() && present.contains(name + ".msf")) {
            Add(path, folder.parts + QStringList{nameText}, MailboxFormat::Mbox);
        } else if (nameText.endsWith(QStringLiteral(".imm")) && !start.isEmpty() &&
                   LookAtMailbox(Decode(entry.realPath)).looksLikeMailbox) {
            Add(path, folder.parts + QStringList{nameText}, MailboxFormat::Imm);
        } else {
            Skip(path);
        }
    }
    // The whole folder becomes one mailbox whose path is the folder itself; its files are in name
    // order because ListFolder sorted the names.
    if (!emlFiles.isEmpty()) {
        Add(folder.path, folder.parts, MailboxFormat::Eml, emlFiles);
    }
}

// Resolves the given folder and marks it seen, so a link back to it is never entered. It names the
// folder after the real path's last part, trimmed like child folders; for ".mbox" no inner "mbox"
// file is checked here. It then walks until pending_ is empty or the walk is stopped, sorts the
// mailboxes and makes their names distinct.
CollectionWalkResult Walker::Run() {
    result_.folder = folder_;
    char* real = ::realpath(QFile::encodeName(folder_).constData(), nullptr);
    if (real == nullptr) {
        CannotRead(QFile::encodeName(folder_), errno);
        return result_;
    }
    root_ = QByteArray(real);
    std::free(real);
    struct stat info {};
    if (::stat(root_.constData(), &info) != 0) {
        CannotRead(QFile::encodeName(folder_), errno);
        return result_;
    }
    seen_.insert({info.st_dev, info.st_ino});
    QByteArray ownName = root_.mid(root_.lastIndexOf('/') + 1);
    if (EndsWith(ownName, ".sbd") && ownName.size() > 4) {
        ownName.chop(4);
    } else if (EndsWith(ownName, ".mbox") && ownName.size() > 5) {
        ownName.chop(5);
    }
    // A real path of "/" leaves an empty last part, so that folder is named "/".
    rootName_ = ownName.isEmpty() ? QStringLiteral("/") : Decode(ownName);
    // Paths below are shown as the user named the folder, not as links resolve it.
    QByteArray given = QFile::encodeName(folder_);
    // Trailing slashes are removed so joined child paths hold no "//"; the size check keeps "/"
    // itself.
    while (given.size() > 1 && given.endsWith('/')) {
        given.chop(1);
    }
    pending_.push_back({given, {}});
    // After a stop, folders still queued are not visited, but the mailboxes already found are
    // still sorted and returned.
    while (!pending_.empty() && !result_.stopped) {
        const Folder next = std::move(pending_.back());
        pending_.pop_back();
        LookThrough(next);
    }
    // In the order of their Notes folder names, level by level; the same name by path.
    std::vector<std::pair<QStringList, FoundMailbox>> keyed;
    keyed.reserve(result_.mailboxes.size());
    for (FoundMailbox& mailbox : result_.mailboxes) {
        keyed.emplace_back(mailbox.folderName.split(u'\\'), std::move(mailbox));
    }
    // Level-by-level comparison puts "A\B" right after "A" and before "A B". Comparing the joined
    // text would put "A B" first, because a space sorts below "\".
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.path < b.second.path;
    });
    result_.mailboxes.clear();
    for (auto& entry : keyed) {
        result_.mailboxes.push_back(std::move(entry.second));
    }
    // Claim sees the names in sorted order and may return a different name; any note it gives is
    // written to the log.
    DistinctFolderNames names;
    for (FoundMailbox& mailbox : result_.mailboxes) {
        QString note;
        mailbox.folderName = names.Claim(mailbox.folderName, mailbox.path, &note);
        if (!note.isEmpty()) {
            host_.AppendLog(note);
        }
    }
    return result_;
}

}  // namespace

// The summary line is written only when something was skipped, and also after a stopped walk.
CollectionWalkResult WalkCollection(JobHost& host, const QString& folder, bool nameEachSkipped) {
    Walker walker(host, folder, nameEachSkipped);
    CollectionWalkResult result = walker.Run();
    if (result.skipped > 0) {
        host.AppendLog(SkippedFilesLine(result.skipped, folder));
    }
    return result;
}

}  // namespace vp
