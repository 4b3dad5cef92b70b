// Mail collections opened as folders, saved into nested Notes folders: every mailbox whole,
// what was unticked left out, a resumed save holding every message once.
#include <map>

#include "mail_collections.h"
#include "mailbox/collection_scan_job.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

class SaveCollectionTest : public SaveJobTest {
protected:
    QString MakeCollection() {
        const QString root = Path(QStringLiteral("Mail"));
        EXPECT_TRUE(MakeThunderbirdTree(root + QLatin1String("/Local Folders")));
        EXPECT_TRUE(MakeAppleExport(root + QLatin1String("/Export")));
        EXPECT_TRUE(MakeMaildir(root + QLatin1String("/Maildir")));
        EXPECT_TRUE(MakeEmlFolder(root + QLatin1String("/Saved")));
        return root;
    }

    // Open Folder, as the window's command runs it.
    void AddFolder(const QString& path) {
        running.Set(1);
        sources.selectedPath = path;
        RunCollectionScanJob(host, sources, tree);
        host.logLines.clear();
        host.notices.clear();
    }

    TreeItem Find(const QString& label) const {
        for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
             item = tree.GetNextItem(item)) {
            if (tree.GetItemText(item) == label) {
                return item;
            }
        }
        return kNoTreeItem;
    }

    // Every folder the user made (not the template's) with the subjects of its documents.
    std::map<QString, QStringList> Folders(const QString& store) {
        std::map<QString, QStringList> folders;
        const NsfContents contents = Read(store);
        for (const NsfFolderRecord& folder : contents.folders) {
            if (folder.name.startsWith(u'(')) {
                continue;
            }
            QStringList subjects;
            for (const NsfNoteRecord* document : FolderDocuments(contents, folder.name)) {
                subjects.append(ItemText(*document, QStringLiteral("Subject")));
            }
            folders[folder.name] = subjects;
        }
        return folders;
    }

    // New mail in the maildir, and a message read since (moved from new/ to cur/ with its
    // flag); then the folder is opened again and every mailbox ticked.
    void NewMailAndOneRead(const QString& root) {
        ASSERT_TRUE(WriteTreeFile(root + QLatin1String("/Maildir/new/1004.G.host"),
                                  TreeMessage("Newer one")));
        ASSERT_TRUE(QFile::rename(root + QLatin1String("/Maildir/new/1001.B.host"),
                                  root + QLatin1String("/Maildir/cur/1001.B.host:2,S")));
        tree.RemoveTopLevelItem(tree.GetRootItem());
        AddFolder(root);
        TickAll();
    }

    QString NewStore() {
        const QString store = Path(QStringLiteral("Into.nsf"));
        MakeExistingStore(store);
        return store;
    }

    // What the window's question before a save into store says the database holds already.
    std::int64_t HeldCount(const QString& store) {
        target.StartNotesSession();
        std::int64_t held = 0;
        for (const HeldMailbox& mailbox :
             HeldMessagesOfTickedMailboxes(target, store, tree, sources)) {
            held += mailbox.held;
        }
        return held;
    }

    int RunInto(const QString& store, bool resume) {
        options = SaveOptions{store, 1, 0};
        target.existingDatabaseMode = true;
        target.StartNotesSession();
        job = std::make_unique<SaveJob>(host, sources, tree, options, target);
        job->resume = resume;
        return job->RunSaveJob();
    }
};

const std::map<QString, QStringList> kWholeCollection = {
    {QStringLiteral("Export\\Projects"),
     {QStringLiteral("Projects 1"), QStringLiteral("Projects 2")}},
    {QStringLiteral("Export\\Projects\\Drafts"), {QStringLiteral("Draft 1")}},
    {QStringLiteral("Local Folders\\Archive\\2019.mbox"), {QStringLiteral("Old 1")}},
    {QStringLiteral("Local Folders\\Inbox"),
     {QStringLiteral("Inbox 1"), QStringLiteral("Inbox 2")}},
    {QStringLiteral("Local Folders\\Inbox\\Work"), {QStringLiteral("Work 1")}},
    {QStringLiteral("Local Folders\\Inbox\\Work\\Clients"),
     {QStringLiteral("Clients 1"), QStringLiteral("Clients 2"), QStringLiteral("Clients 3")}},
    {QStringLiteral("Local Folders\\Trash"), {}},
    // The maildir's trashed message ("T" flag) goes to ($Trash), not into its folder.
    {QStringLiteral("Maildir"), {QStringLiteral("Read one"), QStringLiteral("New one")}},
    {QStringLiteral("Maildir\\Lists\\Qt\u00e4"), {QStringLiteral("List one")}},
    {QStringLiteral("Maildir\\Sent"), {QStringLiteral("Sent one")}},
    {QStringLiteral("Saved"), {QStringLiteral("First"), QStringLiteral("Second")}},
};

TEST_F(SaveCollectionTest, EveryMailboxGoesIntoItsNestedFolder) {
    AddFolder(MakeCollection());
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    EXPECT_EQ(job->SavedCount(), 17);
    EXPECT_EQ(job->NotSavedCount(), 0);
    EXPECT_EQ(Folders(target.DatabasePath()), kWholeCollection);
    EXPECT_TRUE(
        host.logLines.contains(QStringLiteral("Processing folder: Local Folders\\Inbox\\Work")));
}

// Unticking a mailbox below another leaves only that one out.
TEST_F(SaveCollectionTest, AnUntickedMailboxBelowATickedOneIsLeftOut) {
    AddFolder(MakeCollection());
    TickAll();
    tree.SetItemTicked(Find(QStringLiteral("Work(1)")), false);
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    std::map<QString, QStringList> expected = kWholeCollection;
    expected.erase(QStringLiteral("Local Folders\\Inbox\\Work"));
    expected.erase(QStringLiteral("Local Folders\\Inbox\\Work\\Clients"));
    EXPECT_EQ(Folders(target.DatabasePath()), expected);
}

// A file opened on its own keeps its name; a mailbox of a folder that would share it gets a
// folder of its own, and the log says so.
TEST_F(SaveCollectionTest, AFolderMailboxNeverSharesAFolderWithAnotherPath) {
    const QString root = Path(QStringLiteral("tb"));
    ASSERT_TRUE(MakeThunderbirdTree(root));
    ASSERT_TRUE(WriteTreeFile(Path(QStringLiteral("Inbox")), TreeMbox("Loose", 1)));
    AddSource(Path(QStringLiteral("Inbox")));
    AddFolder(root);
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    const auto folders = Folders(target.DatabasePath());
    EXPECT_EQ(folders.at(QStringLiteral("Inbox")), QStringList{QStringLiteral("Loose 1")});
    EXPECT_EQ(folders.at(QStringLiteral("Inbox (2)")),
              (QStringList{QStringLiteral("Inbox 1"), QStringLiteral("Inbox 2")}));
    EXPECT_EQ(folders.at(QStringLiteral("Inbox\\Work")), QStringList{QStringLiteral("Work 1")});
    EXPECT_TRUE(
        host.logLines.contains(root +
                               QLatin1String("/Inbox goes into the Notes folder \"Inbox (2)\": "
                                             "\"Inbox\" is the folder of ") +
                               Path(QStringLiteral("Inbox")) + u'.'))
        << host.logLines.join(u'\n').toStdString();
}

// Save into an existing database with resume: a second run saves nothing again; mail that
// arrived in a maildir since is saved, and only that.
TEST_F(SaveCollectionTest, ResumeSavesEveryMessageOnce) {
    const QString root = MakeCollection();
    const QString store = NewStore();
    AddFolder(root);
    TickAll();
    ASSERT_EQ(RunInto(store, true), 1);
    EXPECT_EQ(job->SavedCount(), 17);
    EXPECT_EQ(Folders(store), kWholeCollection);

    host.logLines.clear();
    ASSERT_EQ(RunInto(store, true), 1);
    EXPECT_EQ(job->SavedCount(), 0);
    EXPECT_EQ(job->SkippedCount(), 17);
    EXPECT_EQ(Folders(store), kWholeCollection);

    // New mail, and a message read since (moved from new/ to cur/ with its flag).
    ASSERT_NO_FATAL_FAILURE(NewMailAndOneRead(root));
    ASSERT_EQ(RunInto(store, true), 1);
    EXPECT_EQ(job->SavedCount(), 1);
    EXPECT_EQ(job->SkippedCount(), 17);
    std::map<QString, QStringList> expected = kWholeCollection;
    expected[QStringLiteral("Maildir")].append(QStringLiteral("Newer one"));
    EXPECT_EQ(Folders(store), expected);
}

// The count the Save question gives is what the resumed save then skips: nested folder names,
// a maildir's messages known by their digests, its trashed message in ($Trash).
TEST_F(SaveCollectionTest, TheHeldCountIsWhatResumeSkips) {
    const QString root = MakeCollection();
    const QString store = NewStore();
    AddFolder(root);
    TickAll();
    EXPECT_EQ(HeldCount(store), 0);
    ASSERT_EQ(RunInto(store, false), 1);
    ASSERT_EQ(job->SavedCount(), 17);

    // New mail in the maildir, and a message of it read since.
    ASSERT_NO_FATAL_FAILURE(NewMailAndOneRead(root));
    const std::int64_t held = HeldCount(store);
    EXPECT_EQ(held, 17);
    ASSERT_EQ(RunInto(store, true), 1);
    EXPECT_EQ(job->SkippedCount(), held) << host.logLines.join(u'\n').toStdString();
    EXPECT_EQ(job->SavedCount(), 1);
}

}  // namespace
}  // namespace vp::test
