/*
 * These tests cover WalkCollection, which looks through a folder by way of the recording host. It
 * returns the mailboxes it finds, each with its Notes folder name, format, path and message files,
 * together with a count of skipped files and a stopped mark, and it reports to the host's log and
 * status. The fixture raises the running flag before each test, and tests that set host_.onSend
 * can lower it in the middle of a walk to stop it. Trees are built with the mail_collections
 * helpers. The Notes-folder-name helpers (SafeFolderPart, JoinFolderParts, DistinctFolderNames,
 * DecodeModifiedUtf7) are checked at the end.
 */
#include "mailbox/collection_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <tuple>

#include "mail_collections.h"
#include "mailbox/notes_folder_names.h"
#include "platform/notes/ln_database.h"
#include "recording_job_host.h"

namespace vp {
namespace {

using test::RecordingJobHost;

// An empty path stands for the walked folder itself, as a maildir or .eml folder that is itself
// the mailbox.
struct Expected {
    QString folderName;
    MailboxFormat format;
    QString path;  // relative to the walked folder
};

class CollectionWalkTest : public ::testing::Test {
protected:
    // A walk only runs while the flag is 1; hooks that set it to 0 stop the walk.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        running_.Set(1);
    }

    QString Root(const QString& name) const { return dir_.filePath(name); }

    // With nameEach true, the walk also logs a "Not a mailbox: " line for each skipped file, as
    // the side-by-side test counts.
    CollectionWalkResult Walk(const QString& folder, bool nameEach = false) {
        return WalkCollection(host_, folder, nameEach);
    }

    // The size is asserted first so that a short result ends the check before it indexes past the
    // end. Order matters: the i-th found mailbox is compared with the i-th expected one, and every
    // name must pass IsValidFolderName.
    static void ExpectMailboxes(const CollectionWalkResult& result, const QString& root,
                                const std::vector<Expected>& expected) {
        ASSERT_EQ(result.mailboxes.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const FoundMailbox& found = result.mailboxes[i];
            EXPECT_EQ(found.folderName, expected[i].folderName) << i;
            EXPECT_EQ(found.format, expected[i].format) << found.folderName.toStdString();
            const QString path = expected[i].path.isEmpty() ? root : root + u'/' + expected[i].path;
            EXPECT_EQ(found.path, path) << found.folderName.toStdString();
            EXPECT_TRUE(IsValidFolderName(found.folderName)) << found.folderName.toStdString();
        }
    }

    QTemporaryDir dir_;
    RunningFlag running_;
    RecordingJobHost host_{running_};
};

// Each kind of collection, walked on its own, gives its mailboxes under the Notes folder
// names of its tree, and counts what is no mailbox.
TEST_F(CollectionWalkTest, EachKindOfCollectionGivesItsNestedMailboxes) {
    // make builds one collection at the given path; skipped is the number of its files that are
    // not mailboxes.
    struct Case {
        QString name;
        bool (*make)(const QString&);
        std::vector<Expected> expected;
        std::int64_t skipped;
    };
    // Thunderbird .sbd folders nest the mbox of the same name, while a plain folder such as
    // Archive keeps the file's own name. An Apple export names each mailbox by its .mbox folder
    // without the suffix. A maildir is named by its own folder, and its Maildir++ subfolders split
    // on dots, with the last level given as modified UTF-7 here and decoded as ä.
    const std::vector<Case> cases = {
        {QStringLiteral("Local Folders"),
         &test::MakeThunderbirdTree,
         {{QStringLiteral("Archive\\2019.mbox"), MailboxFormat::Mbox,
           QStringLiteral("Archive/2019.mbox")},
          {QStringLiteral("Inbox"), MailboxFormat::Mbox, QStringLiteral("Inbox")},
          {QStringLiteral("Inbox\\Work"), MailboxFormat::Mbox, QStringLiteral("Inbox.sbd/Work")},
          {QStringLiteral("Inbox\\Work\\Clients"), MailboxFormat::Mbox,
           QStringLiteral("Inbox.sbd/Work.sbd/Clients")},
          {QStringLiteral("Trash"), MailboxFormat::Mbox, QStringLiteral("Trash")}},
         7},
        {QStringLiteral("Export"),
         &test::MakeAppleExport,
         {{QStringLiteral("Projects"), MailboxFormat::Mbox, QStringLiteral("Projects.mbox/mbox")},
          {QStringLiteral("Projects\\Drafts"), MailboxFormat::Mbox,
           QStringLiteral("Projects.mbox/Drafts.mbox/mbox")}},
         2},
        {QStringLiteral("Maildir"),
         &test::MakeMaildir,
         {{QStringLiteral("Maildir"), MailboxFormat::Maildir, QString()},
          {QStringLiteral("Maildir\\Lists\\Qt\u00e4"), MailboxFormat::Maildir,
           QStringLiteral(".Lists.Qt&AOQ-")},
          {QStringLiteral("Maildir\\Sent"), MailboxFormat::Maildir, QStringLiteral(".Sent")}},
         1},
        {QStringLiteral("Saved"),
         &test::MakeEmlFolder,
         {{QStringLiteral("Saved"), MailboxFormat::Eml, QString()}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString root = Root(c.name);
        ASSERT_TRUE(c.make(root));
        // Each case checks only its own log: without nameEach the only line is the skipped-files
        // summary.
        host_.logLines.clear();
        const CollectionWalkResult result = Walk(root);
        EXPECT_FALSE(result.stopped);
        ExpectMailboxes(result, root, c.expected);
        EXPECT_EQ(result.skipped, c.skipped);
        EXPECT_EQ(host_.logLines, QStringList{SkippedFilesLine(c.skipped, root)});
    }
    EXPECT_EQ(SkippedFilesLine(4, QStringLiteral("/m")),
              QStringLiteral("Skipped 4 files of /m that are not mailboxes."));

    // The messages of a maildir: cur/ and new/ merged in name order, tmp/ left out; of a
    // folder of .eml files: the .eml files in name order.
    const CollectionWalkResult maildir = Walk(Root(QStringLiteral("Maildir")));
    ASSERT_FALSE(maildir.mailboxes.empty());
    const QString md = Root(QStringLiteral("Maildir"));
    EXPECT_EQ(maildir.mailboxes[0].messageFiles,
              (QStringList{md + QLatin1String("/cur/1000.A.host:2,S"), md + QLatin1String("/new/1001.B.host"),
                           md + QLatin1String("/cur/1002.C.host:2,ST")}));
    const CollectionWalkResult eml = Walk(Root(QStringLiteral("Saved")));
    ASSERT_FALSE(eml.mailboxes.empty());
    EXPECT_EQ(eml.mailboxes[0].messageFiles, (QStringList{Root(QStringLiteral("Saved/a.eml")),
                                                          Root(QStringLiteral("Saved/b.eml"))}));
}

// All four kinds in one folder: each is a level below it, and --verbose names every file
// skipped.
TEST_F(CollectionWalkTest, CollectionsSideBySideNestBelowTheirFolders) {
    // The four collections sit one level below root. Their mailboxes come grouped by top folder in
    // name order (Export, Local Folders, Maildir, Saved), each name prefixed with that folder.
    const QString root = Root(QStringLiteral("all"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root + QLatin1String("/Local Folders")));
    ASSERT_TRUE(test::MakeAppleExport(root + QLatin1String("/Export")));
    ASSERT_TRUE(test::MakeMaildir(root + QLatin1String("/Maildir")));
    ASSERT_TRUE(test::MakeEmlFolder(root + QLatin1String("/Saved")));
    const CollectionWalkResult result = Walk(root, true);
    QStringList names;
    for (const FoundMailbox& found : result.mailboxes) {
        names.append(found.folderName);
    }
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Export\\Projects"), QStringLiteral("Export\\Projects\\Drafts"),
                           QStringLiteral("Local Folders\\Archive\\2019.mbox"), QStringLiteral("Local Folders\\Inbox"),
                           QStringLiteral("Local Folders\\Inbox\\Work"), QStringLiteral("Local Folders\\Inbox\\Work\\Clients"),
                           QStringLiteral("Local Folders\\Trash"), QStringLiteral("Maildir"), QStringLiteral("Maildir\\Lists\\Qt\u00e4"),
                           QStringLiteral("Maildir\\Sent"), QStringLiteral("Saved")}));
    // 7 + 2 + 1 + 1 skipped files, the same per-collection counts as in the single walks; each is
    // named once, and the summary is still the last line.
    EXPECT_EQ(result.skipped, 11);
    EXPECT_TRUE(host_.logLines.contains(NotAMailboxLine(root + QLatin1String("/Local Folders/notes.mbox"))));
    EXPECT_TRUE(host_.logLines.contains(NotAMailboxLine(root + QLatin1String("/Local Folders/popstate.dat"))));
    EXPECT_TRUE(host_.logLines.contains(NotAMailboxLine(root + QLatin1String("/Maildir/dovecot-uidlist"))));
    EXPECT_EQ(host_.logLines.filter(QStringLiteral("Not a mailbox: ")).size(), 11);
    EXPECT_EQ(host_.logLines.back(), SkippedFilesLine(11, root));
}

// Links are followed only inside the walked folder, every file and folder is taken once,
// and a link back up ends no walk in a loop.
TEST_F(CollectionWalkTest, LinksNeverLeadOutOrRoundInALoop) {
    // again links to Inbox inside root, while up and sub/self point back up into root; out and
    // private lead outside, and gone points to nothing.
    const QString root = Root(QStringLiteral("linked"));
    const QString outside = Root(QStringLiteral("outside"));
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/Inbox"), test::TreeMbox("In", 1)));
    ASSERT_TRUE(test::WriteTreeFile(outside + QLatin1String("/Private"), test::TreeMbox("Private", 1)));
    ASSERT_TRUE(QFile::link(root + QLatin1String("/Inbox"), root + QLatin1String("/again")));
    ASSERT_TRUE(QFile::link(root, root + QLatin1String("/up")));
    ASSERT_TRUE(QDir().mkpath(root + QLatin1String("/sub")));
    ASSERT_TRUE(QFile::link(root + QLatin1String("/sub"), root + QLatin1String("/sub/self")));
    ASSERT_TRUE(QFile::link(outside, root + QLatin1String("/out")));
    ASSERT_TRUE(QFile::link(outside + QLatin1String("/Private"), root + QLatin1String("/private")));
    ASSERT_TRUE(QFile::link(root + QLatin1String("/nothing"), root + QLatin1String("/gone")));
    const CollectionWalkResult result = Walk(root, true);
    ExpectMailboxes(result, root,
                    {{QStringLiteral("Inbox"), MailboxFormat::Mbox, QStringLiteral("Inbox")}});
    // again, up and self add neither a mailbox nor a skipped file, so Inbox is found once; only
    // the two outward links and the dangling one count as skipped.
    EXPECT_EQ(result.skipped, 3);  // out, private, gone
    EXPECT_EQ(host_.logLines.filter(QStringLiteral("leads out of")).size(), 2);
    EXPECT_EQ(host_.logLines.filter(QStringLiteral("a link to nothing")).size(), 1);
}

// Takes away a chain of count folders named level below top, bottom first, one folder at a
// time: a path that long cannot be removed by its name.
void RemoveChain(const QString& top, const QByteArray& level, int count) {
    // fds starts with top and gets one descriptor per level below it, count in all, so the last
    // one is the parent of the bottom folder. Opening stops at the first failure.
    std::vector<int> fds{::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i + 1 < count && fds.back() >= 0; ++i) {
        fds.push_back(::openat(fds.back(), level.constData(), O_RDONLY | O_DIRECTORY));
    }
    // Walks back up: each descriptor removes the level folder inside it and is closed, so with
    // count 25 the 25 folders go deepest first. Failed opens (fd < 0) are only popped.
    while (!fds.empty()) {
        if (fds.back() >= 0) {
            ::unlinkat(fds.back(), level.constData(), AT_REMOVEDIR);
            ::close(fds.back());
        }
        fds.pop_back();
    }
}

// A folder or file that cannot be read is named with the reason; the walk goes on.
TEST_F(CollectionWalkTest, WhatCannotBeReadIsNamedAndTheWalkGoesOn) {
    const QString root = Root(QStringLiteral("hurt"));
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/Inbox"), test::TreeMbox("In", 1)));
    // A path longer than the system takes cannot be read by anyone, root included.
    ASSERT_TRUE(QDir().mkpath(root + QLatin1String("/deep")));
    int fd = ::open(QFile::encodeName(root + QLatin1String("/deep")).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // 25 levels of 200 bytes make a path over 5000 bytes. It is built with mkdirat and openat
    // relative to the previous level, because the full name cannot be used.
    const QByteArray level(200, 'd');
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.constData(), 0700), 0);
        const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
    // A root user reads folders without permission bits, so the locked folder is only set up for
    // others.
    const bool root_user = ::geteuid() == 0;
    if (!root_user) {
        ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/locked/Secret"), test::TreeMbox("S", 1)));
        ASSERT_TRUE(QFile::setPermissions(root + QLatin1String("/locked"), QFileDevice::Permissions()));
    }
    const CollectionWalkResult result = Walk(root);
    // The chain is removed before the checks, because the temporary folder's cleanup goes by path
    // names that are too long.
    RemoveChain(root + QLatin1String("/deep"), level, 25);
    if (!root_user) {
        // Permissions are given back so that the locked folder and its file can be removed at
        // cleanup.
        QFile::setPermissions(root + QLatin1String("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        EXPECT_TRUE(host_.logLines.contains(
            CouldNotReadLine(root + QLatin1String("/locked"), QStringLiteral("Permission denied"))));
    }
    ExpectMailboxes(result, root,
                    {{QStringLiteral("Inbox"), MailboxFormat::Mbox, QStringLiteral("Inbox")}});
    // Exactly one "File name too long" line, and it names a path under deep/; the walk goes on to
    // find Inbox.
    EXPECT_EQ(host_.logLines.filter(QStringLiteral("File name too long")).size(), 1)
        << host_.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(host_.logLines.filter(QStringLiteral("File name too long"))
                    .front()
                    .startsWith(QStringLiteral("Could not read ") + root + QLatin1String("/deep/")));
}

// Two mailboxes that would share a Notes folder: the later gets " (2)", and the log says so.
TEST_F(CollectionWalkTest, SameNamesGetNumberedAndTheLogSaysSo) {
    const QString root = Root(QStringLiteral("dup"));
    // Work is an mbox; Work.mbox/mbox would also be named Work, and Work.sbd holds Work's
    // subfolders. The second claimant gets " (2)", while x still nests under the first Work.
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/Work"), test::TreeMbox("A", 1)));
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/Work.mbox/mbox"), test::TreeMbox("B", 1)));
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/Work.sbd/x"), test::TreeMbox("C", 1)));
    const CollectionWalkResult result = Walk(root);
    ExpectMailboxes(
        result, root,
        {{QStringLiteral("Work"), MailboxFormat::Mbox, QStringLiteral("Work")},
         {QStringLiteral("Work (2)"), MailboxFormat::Mbox, QStringLiteral("Work.mbox/mbox")},
         {QStringLiteral("Work\\x"), MailboxFormat::Mbox, QStringLiteral("Work.sbd/x")}});
    EXPECT_TRUE(host_.logLines.contains(
        root +
        QLatin1String("/Work.mbox/mbox goes into the Notes folder \"Work (2)\": \"Work\" is the folder of ") +
        root + QLatin1String("/Work.")))
        << host_.logLines.join(u'\n').toStdString();
}

// Thirty levels deep, the mailbox at the bottom is found with all its levels.
TEST_F(CollectionWalkTest, ThirtyLevelsDeep) {
    QString path = Root(QStringLiteral("deep"));
    QStringList levels;
    for (int i = 1; i <= 30; ++i) {
        levels.append(QStringLiteral("L%1").arg(i));
    }
    ASSERT_TRUE(
        test::WriteTreeFile(path + u'/' + levels.join(u'/') + QLatin1String("/box"), test::TreeMbox("D", 1)));
    const CollectionWalkResult result = Walk(path);
    ASSERT_EQ(result.mailboxes.size(), 1u);
    // The folder name joins all thirty levels and the mailbox file's name with backslashes.
    EXPECT_EQ(result.mailboxes[0].folderName, levels.join(u'\\') + QLatin1String("\\box"));
}

// A folder without mailboxes gives none; Stop ends a walk at its next entry.
TEST_F(CollectionWalkTest, NothingFoundAndStopped) {
    const QString empty = Root(QStringLiteral("empty"));
    ASSERT_TRUE(test::WriteTreeFile(empty + QLatin1String("/photo.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4)));
    const CollectionWalkResult none = Walk(empty);
    EXPECT_TRUE(none.mailboxes.empty());
    EXPECT_EQ(none.skipped, 1);
    EXPECT_EQ(NoMailboxFoundText(empty), QStringLiteral("No mailbox found in %1.").arg(empty));

    const QString root = Root(QStringLiteral("tb"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root));
    // Stops the walk at the first status text it sends, before it can finish the five mailboxes of
    // the Thunderbird tree.
    host_.onSend = [this](const RecordingJobHost::Event& event) {
        if (event.message == WM_SET_STATUS_TEXT) {
            running_.Set(0);  // Stop, as soon as the walk shows it is under way
        }
    };
    host_.statusTexts.clear();  // the empty folder's walk may have shown its own
    const CollectionWalkResult stopped = Walk(root);
    EXPECT_TRUE(stopped.stopped);
    // Fewer than the tree's 5 mailboxes are found, however many the walk finished before it
    // stopped.
    EXPECT_LT(stopped.mailboxes.size(), 5u);
    ASSERT_FALSE(host_.statusTexts.isEmpty());
    EXPECT_TRUE(host_.statusTexts.front().startsWith(QStringLiteral("Looking through ") + root));
}

// The walk reads only: names, lengths, times and modes stay as they were.
TEST_F(CollectionWalkTest, WalkChangesNothing) {
    const QString root = Root(QStringLiteral("all"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root + QLatin1String("/tb")));
    ASSERT_TRUE(test::MakeMaildir(root + QLatin1String("/md")));
    // lstat records each link itself rather than its target. The modification time is kept to the
    // nanosecond, so even a touched file would differ.
    const auto snapshot = [&] {
        std::map<QString, std::tuple<qint64, qint64, int>> entries;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            ::lstat(QFile::encodeName(path).constData(), &info);
            entries[path] = {
                info.st_size,
                static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                static_cast<int>(info.st_mode)};
        }
        return entries;
    };
    const auto before = snapshot();
    // 5 Thunderbird mailboxes + 3 maildir mailboxes.
    ASSERT_EQ(Walk(root).mailboxes.size(), 8u);
    EXPECT_EQ(snapshot(), before);
}

TEST(NotesFolderNames, PartsAreMadeSafeAndNamesFitTheStore) {
    struct Case {
        QString in;
        QString out;
    };
    // Backslashes and tabs become _, outer spaces are trimmed, and a blank or empty part becomes
    // "_". A lone high surrogate (0xD800) is replaced by _.
    for (const Case& c :
         std::vector<Case>{{QStringLiteral("Inbox"), QStringLiteral("Inbox")},
                           {QStringLiteral("a\\b"), QStringLiteral("a_b")},
                           {QStringLiteral(" padded "), QStringLiteral("padded")},
                           {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
                           {QStringLiteral("   "), QStringLiteral("_")},
                           {QString(), QStringLiteral("_")},
                           {QString(QChar(0xD800)) + u'x', QStringLiteral("_x")}}) {
        EXPECT_EQ(SafeFolderPart(c.in), c.out) << c.in.toStdString();
        EXPECT_TRUE(IsValidFolderName(SafeFolderPart(c.in)));
    }
    // Two 200-character parts are shortened to at most kLongestFolderName - 7 characters, and the
    // result still passes IsValidFolderName.
    const QString longName = JoinFolderParts({QString(200, u'a'), QString(200, u'b')});
    EXPECT_TRUE(IsValidFolderName(longName));
    EXPECT_LE(longName.size(), kLongestFolderName - 7);
    // Long parts near the limit, one of them ending in a space, still yield valid names.
    EXPECT_TRUE(IsValidFolderName(JoinFolderParts({QString(246, u'a'), QStringLiteral("b")})));
    EXPECT_TRUE(
        IsValidFolderName(JoinFolderParts({QString(246, u'a') + u' ', QStringLiteral("b")})));

    // A path that claims the same name again gets it back unchanged, and each other path gets the
    // next number. Only the first numbered claim here is given a note to fill, which it does.
    DistinctFolderNames names;
    EXPECT_EQ(names.Claim(QStringLiteral("A"), QStringLiteral("/1")), QStringLiteral("A"));
    EXPECT_EQ(names.Claim(QStringLiteral("A"), QStringLiteral("/1")), QStringLiteral("A"));
    QString note;
    EXPECT_EQ(names.Claim(QStringLiteral("A"), QStringLiteral("/2"), &note),
              QStringLiteral("A (2)"));
    EXPECT_FALSE(note.isEmpty());
    EXPECT_EQ(names.Claim(QStringLiteral("A"), QStringLiteral("/3")), QStringLiteral("A (3)"));
    // Share lets several paths hold B without numbering, but a later Claim from another path still
    // counts as a clash and gets " (2)".
    names.Share(QStringLiteral("B"), QStringLiteral("/4"));
    names.Share(QStringLiteral("B"), QStringLiteral("/5"));
    EXPECT_EQ(names.Claim(QStringLiteral("B"), QStringLiteral("/6")), QStringLiteral("B (2)"));
}

TEST(NotesFolderNames, MaildirPlusPlusNamesAreModifiedUtf7) {
    struct Case {
        QString in;
        QString out;
    };
    // "&-" stands for a literal &. Sequences that do not decode, such as a bad character or a
    // missing closing "-", are kept as written.
    for (const Case& c :
         std::vector<Case>{{QStringLiteral("Entw&APw-rfe"), QStringLiteral("Entw\u00fcrfe")},
                           {QStringLiteral("Q&-A"), QStringLiteral("Q&A")},
                           {QStringLiteral("&ZeVnLIqe-"), QStringLiteral("\u65e5\u672c\u8a9e")},
                           {QStringLiteral("plain"), QStringLiteral("plain")},
                           {QStringLiteral("bad&*-"), QStringLiteral("bad&*-")},
                           {QStringLiteral("open&AOQ"), QStringLiteral("open&AOQ")}}) {
        EXPECT_EQ(DecodeModifiedUtf7(c.in), c.out) << c.in.toStdString();
    }
}

}  // namespace
}  // namespace vp
