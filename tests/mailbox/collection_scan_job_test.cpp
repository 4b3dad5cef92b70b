// Open Folder's job through the recording host: the tree it builds, its log and the ticks.
#include "mailbox/collection_scan_job.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "mail_collections.h"
#include "recording_job_host.h"

namespace vp {
namespace {

using test::RecordingJobHost;

struct Frame {
    RunningFlag running;
    RecordingJobHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;

    // Points the job at path through sources.selectedPath and raises the running flag to 1, so
    // each test can check that the job has lowered it to 0 again by the end.
    CollectionScanOutcome OpenFolder(const QString& path) {
        sources.selectedPath = path;
        running.Set(1);
        return RunCollectionScanJob(host, sources, tree);
    }

    // The tree as indented labels, with the entry's Notes folder after a mailbox item.
    QString Dump() const {
        // Walks the tree in pre-order through GetNextItem and counts the parents above each item
        // to indent it by two spaces per level. Items whose data matches no entry, such as the top
        // item and Archive, get no " = " part.
        QString text;
        for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
             item = tree.GetNextItem(item)) {
            int depth = 0;
            for (TreeItem up = tree.GetParentItem(item); up != kNoTreeItem;
                 up = tree.GetParentItem(up)) {
                ++depth;
            }
            text += QString(depth * 2, u' ') + tree.GetItemText(item);
            if (const MailboxEntry* entry =
                    const_cast<MailboxSources&>(sources).Entry(tree.GetItemData(item))) {
                text += QStringLiteral(" = ") + entry->folderName;
            }
            text += u'\n';
        }
        return text;
    }

    // Returns the first item in tree order whose whole label matches, count suffix included (for
    // example "Inbox(2)"), or kNoTreeItem when none does.
    TreeItem Find(const QString& label) const {
        for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
             item = tree.GetNextItem(item)) {
            if (tree.GetItemText(item) == label) {
                return item;
            }
        }
        return kNoTreeItem;
    }
};

TEST(CollectionScanJobTest, MailboxesNestAsTheirNotesFoldersWithTheirCounts) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Mail"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root + QLatin1String("/Local Folders")));
    ASSERT_TRUE(test::MakeAppleExport(root + QLatin1String("/Export")));
    ASSERT_TRUE(test::MakeMaildir(root + QLatin1String("/Maildir")));
    ASSERT_TRUE(test::MakeEmlFolder(root + QLatin1String("/Saved")));
    Frame frame;
    const CollectionScanOutcome outcome = frame.OpenFolder(root);
    // 5 Thunderbird mailboxes + 2 Apple export + 3 maildir + 1 .eml folder = 11; the 11 skipped
    // files add up per collection in the same way in the walk tests (7 + 2 + 1 + 1).
    EXPECT_EQ(outcome.mailboxes, 11);
    EXPECT_EQ(outcome.skipped, 11);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(outcome.incomplete);
    // The top item is the opened path itself. Folders holding no mailbox of their own (Local
    // Folders, Archive, Lists) carry no count and no entry, and Notes folder names join their
    // levels with backslashes.
    EXPECT_EQ(frame.Dump(),
              root + QStringLiteral("\n"
                                    "  Export\n"
                                    "    Projects(2) = Export\\Projects\n"
                                    "      Drafts(1) = Export\\Projects\\Drafts\n"
                                    "  Local Folders\n"
                                    "    Archive\n"
                                    "      2019.mbox(1) = Local Folders\\Archive\\2019.mbox\n"
                                    "    Inbox(2) = Local Folders\\Inbox\n"
                                    "      Work(1) = Local Folders\\Inbox\\Work\n"
                                    "        Clients(3) = Local Folders\\Inbox\\Work\\Clients\n"
                                    "    Trash(0) = Local Folders\\Trash\n"
                                    "  Maildir(3) = Maildir\n"
                                    "    Lists\n"
                                    "      Qt\u00e4(1) = Maildir\\Lists\\Qt\u00e4\n"
                                    "    Sent(1) = Maildir\\Sent\n"
                                    "  Saved(2) = Saved\n"));
    // The scanned summary ends the log and is the only notice; the per-mailbox "Found ..." lines
    // and the skipped-files line come before it.
    EXPECT_EQ(frame.host.logLines.back(), CollectionScannedText(11));
    EXPECT_EQ(frame.host.notices, QStringList{CollectionScannedText(11)});
    EXPECT_TRUE(frame.host.logLines.contains(SkippedFilesLine(11, root)));
    EXPECT_TRUE(frame.host.logLines.contains(
        QStringLiteral("Found %1/Local Folders/Inbox.sbd/Work (mbox, 1 message): Notes folder "
                       "\"Local Folders\\Inbox\\Work\".")
            .arg(root)));
    // When the job ends, the flag is back at 0, the progress bar is hidden and an empty status
    // text has been sent last.
    EXPECT_EQ(frame.running.Get(), 0);
    EXPECT_FALSE(frame.host.progressVisible);
    // The bar's "Scanning 11 of 11: ..." goes with the scan.
    ASSERT_FALSE(frame.host.statusTexts.isEmpty());
    EXPECT_EQ(frame.host.statusTexts.back(), QString());

    // Every mailbox item reads its messages through its entry: a maildir's blocks are its files.
    const MailboxEntry* maildir =
        frame.sources.Entry(frame.tree.GetItemData(frame.Find(QStringLiteral("Maildir(3)"))));
    ASSERT_NE(maildir, nullptr);
    QByteArray bytes;
    // The entry's scanner reads a message back from the maildir's files, showing that the entry
    // keeps what the walk found and not just a label.
    ASSERT_TRUE(maildir->scanner->ReadBlock(1, bytes));
    EXPECT_EQ(bytes, test::TreeMessage("New one"));
    EXPECT_EQ(maildir->path, root + QLatin1String("/Maildir"));
}

// Ticking the folder's top item ticks every mailbox; a mailbox with mailboxes below it keeps
// its own tick when one of them is unticked.
TEST(CollectionScanJobTest, TicksFollowTheNesting) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Local Folders"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root));
    Frame frame;
    frame.OpenFolder(root);
    FolderTreeModel& tree = frame.tree;
    const TreeItem top = tree.GetRootItem();
    const TreeItem inbox = frame.Find(QStringLiteral("Inbox(2)"));
    const TreeItem work = frame.Find(QStringLiteral("Work(1)"));
    const TreeItem clients = frame.Find(QStringLiteral("Clients(3)"));
    ASSERT_NE(clients, kNoTreeItem);

    // Ticking the top item ticks every item below it, so the ticked count equals the whole count.
    tree.SetItemTicked(top, true);
    EXPECT_EQ(tree.ItemCheckState(top), Qt::Checked);
    EXPECT_EQ(tree.TickedItemCount(), tree.GetCount());

    tree.SetItemTicked(work, false);  // unticks Clients below it too
    EXPECT_FALSE(tree.IsItemTicked(clients));
    EXPECT_TRUE(tree.IsItemTicked(inbox)) << "Inbox's own messages stay ticked";
    EXPECT_EQ(tree.ItemCheckState(inbox), Qt::PartiallyChecked);
    EXPECT_EQ(tree.ItemCheckState(top), Qt::PartiallyChecked);
    EXPECT_FALSE(tree.IsItemTicked(top));

    // After everything is unticked, ticking the deepest mailbox leaves its ancestors unticked, so
    // the first ticked item after the top is Clients itself.
    tree.SetItemTicked(top, false);
    tree.SetItemTicked(clients, true);
    EXPECT_FALSE(tree.IsItemTicked(inbox)) << "a mailbox below does not tick the one above";
    EXPECT_EQ(tree.ItemCheckState(inbox), Qt::PartiallyChecked);
    EXPECT_EQ(tree.NextTickedItem(top), clients);
}

// A folder with one non-mail file: that one file is skipped, no item or entry is added, and the
// no-mailbox text is logged after the skipped line and also sent as the only notice.
TEST(CollectionScanJobTest, AFolderWithoutMailboxesAddsNothing) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(test::WriteTreeFile(root + QLatin1String("/a.jpg"), QByteArray("\xFF\xD8\xFF", 3)));
    Frame frame;
    const CollectionScanOutcome outcome = frame.OpenFolder(root);
    EXPECT_EQ(outcome.mailboxes, 0);
    EXPECT_EQ(frame.tree.GetCount(), 0);
    EXPECT_TRUE(frame.sources.mailboxEntries.empty());
    EXPECT_EQ(frame.host.logLines,
              (QStringList{SkippedFilesLine(1, root), NoMailboxFoundText(root)}));
    EXPECT_EQ(frame.host.notices, QStringList{NoMailboxFoundText(root)});
    EXPECT_EQ(frame.running.Get(), 0);
}

// Stop during the scans: the mailboxes scanned so far stay, and the log says how far it got.
TEST(CollectionScanJobTest, StopBetweenMailboxesKeepsWhatWasScanned) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Local Folders"));
    ASSERT_TRUE(test::MakeThunderbirdTree(root));
    Frame frame;
    // onSend sees every event the job sends. Lowering the flag when the status reaches the second
    // of five mailboxes lets that mailbox finish, so two are kept.
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        if (event.message == WM_SET_STATUS_TEXT &&
            event.text.startsWith(QStringLiteral("Scanning 2 of 5"))) {
            frame.running.Set(0);
        }
    };
    const CollectionScanOutcome outcome = frame.OpenFolder(root);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.mailboxes, 2) << "the mailbox in hand is finished";
    EXPECT_TRUE(frame.host.logLines.contains(
        QStringLiteral("Stopped by the user after 2 of 5 mailboxes.")));
    EXPECT_EQ(frame.host.logLines.back(), CollectionScannedText(2));
    EXPECT_EQ(frame.tree.GetCount(), 4);  // the top item, Archive, 2019.mbox, Inbox
}

}  // namespace
}  // namespace vp
