// The folder tree model: items, smart check, tree order and folder names.
#include "mailbox/folder_tree_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <string>
#include <vector>

namespace vp {
namespace {

// Two sources as the scan job leaves them: a file item with its folder item as first child.
struct TwoSources {
    FolderTreeModel model;
    // The tester watches the model for its whole lifetime and fails at once on any inconsistent
    // signal or index.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    // The two numbers are the normal and selected image: 1 for a file item, 0 for a folder item,
    // as the role checks below read back. kNoTreeItem as parent makes a top-level item.
    TreeItem file1 = model.InsertItem(QStringLiteral("/m/Inbox.mbox"), 1, 1, kNoTreeItem);
    TreeItem folder1 =
        model.InsertItem(QStringLiteral("Inbox.mbox(3)"), 0, 0, file1, InsertPosition::First);
    TreeItem file2 = model.InsertItem(QStringLiteral("/m/Sent.imm"), 1, 1, kNoTreeItem);
    TreeItem folder2 =
        model.InsertItem(QStringLiteral("Sent.imm(12)"), 0, 0, file2, InsertPosition::First);
};

// NextTickedItem is started from the root item, so the root itself is never in the walk, even when
// it is ticked.
std::vector<TreeItem> TickedWalk(const FolderTreeModel& model) {
    std::vector<TreeItem> walk;
    for (TreeItem at = model.NextTickedItem(model.GetRootItem()); at != kNoTreeItem;
         at = model.NextTickedItem(at)) {
        walk.push_back(at);
    }
    return walk;
}

TEST(FolderTreeModelTest, ItemsCarryTextImagesDataAndParents) {
    TwoSources t;
    // Item data defaults to 0, which is also what a missing item (kNoTreeItem) reads as.
    t.model.SetItemData(t.file1, 1);
    t.model.SetItemData(t.folder1, 1);
    QSignalSpy expandSpy(&t.model, &FolderTreeModel::expandRequested);
    // Expand asks the view through expandRequested, with the item's index, and marks only that
    // item as expanded.
    t.model.Expand(t.file1);

    EXPECT_EQ(t.model.GetCount(), 4);
    EXPECT_EQ(t.model.GetRootItem(), t.file1);
    EXPECT_EQ(t.model.GetParentItem(t.folder1), t.file1);
    EXPECT_EQ(t.model.GetParentItem(t.file1), kNoTreeItem);
    EXPECT_EQ(t.model.GetItemData(t.folder1), 1);
    EXPECT_EQ(t.model.GetItemData(t.folder2), 0);
    EXPECT_EQ(t.model.GetItemData(kNoTreeItem), 0);

    const QModelIndex folderIndex = t.model.IndexOf(t.folder1);
    EXPECT_EQ(folderIndex.data().toString(), QStringLiteral("Inbox.mbox(3)"));
    EXPECT_EQ(folderIndex.data(FolderTreeModel::ImageRole).toInt(), 0);
    EXPECT_EQ(folderIndex.data(FolderTreeModel::SelectedImageRole).toInt(), 0);
    EXPECT_EQ(folderIndex.data(FolderTreeModel::ItemDataRole).toLongLong(), 1);
    EXPECT_EQ(t.model.ItemAt(folderIndex), t.folder1);
    EXPECT_EQ(t.model.IndexOf(t.file1).data(FolderTreeModel::ImageRole).toInt(), 1);
    EXPECT_EQ(folderIndex.parent(), t.model.IndexOf(t.file1));
    EXPECT_EQ(folderIndex.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    ASSERT_EQ(expandSpy.count(), 1);
    EXPECT_EQ(expandSpy.at(0).at(0).toModelIndex(), t.model.IndexOf(t.file1));
    EXPECT_TRUE(t.model.IsExpanded(t.file1));
    EXPECT_FALSE(t.model.IsExpanded(t.file2));
}

TEST(FolderTreeModelTest, TreeOrderIsPreOrderWithFirstAndLastInsertion) {
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TreeItem a = model.InsertItem(QStringLiteral("a"), 1, 1, kNoTreeItem);
    const TreeItem b = model.InsertItem(QStringLiteral("b"), 1, 1, kNoTreeItem);
    const TreeItem a2 = model.InsertItem(QStringLiteral("a2"), 0, 0, a);
    // InsertPosition::First puts a1 before the earlier a2, and pre-order then visits a1's subtree
    // before moving on to a2.
    const TreeItem a1 = model.InsertItem(QStringLiteral("a1"), 0, 0, a, InsertPosition::First);
    const TreeItem a1x = model.InsertItem(QStringLiteral("a1x"), 0, 0, a1);
    const TreeItem b1 = model.InsertItem(QStringLiteral("b1"), 0, 0, b);

    std::vector<TreeItem> order;
    for (TreeItem at = model.GetRootItem(); at != kNoTreeItem; at = model.GetNextItem(at)) {
        order.push_back(at);
    }
    // After a1x (last child of a1, itself not the last child) comes a2; after a2, b.
    EXPECT_EQ(order, (std::vector<TreeItem>{a, a1, a1x, a2, b, b1}));
    // a1, a1x and a2, all levels below a.
    EXPECT_EQ(model.DescendantCount(a), 3);
    EXPECT_EQ(model.GetNextItem(kNoTreeItem), kNoTreeItem);
    // A parent handle the model never gave out adds nothing and returns kNoTreeItem.
    EXPECT_EQ(model.InsertItem(QStringLiteral("orphan"), 0, 0, 99), kNoTreeItem);
}

// What the reading of each item of the two-source tree should be after some clicks.
struct CheckCase {
    // ticked is what IsItemTicked reads for the four items in the order file1, folder1, file2,
    // folder2; walk uses the same numbering.
    std::string name;
    std::function<void(TwoSources&)> act;
    std::vector<bool> ticked;  // file1, folder1, file2, folder2
    Qt::CheckState file1State;
    int tickedCount;
    std::vector<int> walk;  // NextTickedItem from the root: 0 file1, 1 folder1, ...
};

TEST(FolderTreeModelTest, SmartCheckStatesCountsAndTickedWalk) {
    // A file item whose only child is a folder item reads as ticked exactly when that folder item
    // does, whichever of the two was clicked.
    const std::vector<CheckCase> cases = {
        {"nothing ticked", [](TwoSources&) {}, {false, false, false, false}, Qt::Unchecked, 0, {}},
        {"ticking a file item ticks its folder item",
         [](TwoSources& t) { t.model.SetItemTicked(t.file1, true); },
         {true, true, false, false},
         Qt::Checked,
         2,
         {1}},
        {"unticking the folder item makes its file item read as unticked",
         [](TwoSources& t) {
             t.model.SetItemTicked(t.file1, true);
             t.model.SetItemTicked(t.folder1, false);
         },
         {false, false, false, false},
         Qt::Unchecked,
         0,
         {}},
        {"ticking the only folder item makes its file item read as ticked",
         [](TwoSources& t) { t.model.SetItemTicked(t.folder1, true); },
         {true, true, false, false},
         Qt::Checked,
         2,
         {1}},
        {"only the second folder ticked: the walk meets its file and folder item",
         [](TwoSources& t) { t.model.SetItemTicked(t.folder2, true); },
         {false, false, true, true},
         Qt::Unchecked,
         2,
         {2, 3}},
        {"a click toggles by the reading, not by the item's own box",
         [](TwoSources& t) {
             t.model.SetItemTicked(t.folder1, true);  // file1 reads ticked, its own box is not
             t.model.ToggleItem(t.file1);
         },
         {false, false, false, false},
         Qt::Unchecked,
         0,
         {}},
        {"the root is counted but the walk starts after it",
         [](TwoSources& t) {
             t.model.SetItemTicked(t.file1, true);
             t.model.SetItemTicked(t.file2, true);
         },
         {true, true, true, true},
         Qt::Checked,
         4,
         {1, 2, 3}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        TwoSources t;
        c.act(t);
        const std::vector<TreeItem> items = {t.file1, t.folder1, t.file2, t.folder2};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(t.model.IsItemTicked(items[i]), c.ticked[i]) << "item " << i;
            // The view's check role must match ItemCheckState for every item.
            EXPECT_EQ(t.model.IndexOf(items[i]).data(Qt::CheckStateRole).toInt(),
                      t.model.ItemCheckState(items[i]));
        }
        EXPECT_EQ(t.model.ItemCheckState(t.file1), c.file1State);
        EXPECT_EQ(t.model.TickedItemCount(), c.tickedCount);
        std::vector<TreeItem> expectedWalk;
        for (const int i : c.walk) {
            expectedWalk.push_back(items[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(TickedWalk(t.model), expectedWalk);
    }
}

TEST(FolderTreeModelTest, NewUntickedChildMakesTickedParentReadUnticked) {
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TreeItem file = model.InsertItem(QStringLiteral("/m/a.mbox"), 1, 1, kNoTreeItem);
    // file's box is ticked while it has no children.
    model.SetItemTicked(file, true);  // ticked before the scan adds its folder item
    EXPECT_TRUE(model.IsItemTicked(file));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Adding an unticked child makes the parent read as unticked: no descendant is ticked, and
    // dataChanged is emitted so that the parent's box can be redrawn.
    const TreeItem folder =
        model.InsertItem(QStringLiteral("a.mbox(2)"), 0, 0, file, InsertPosition::First);
    EXPECT_FALSE(model.IsItemTicked(file));
    EXPECT_FALSE(model.IsItemTicked(folder));
    EXPECT_EQ(model.DescendantCount(file), 1);
    EXPECT_EQ(model.TickedDescendantCount(file), 0);
    EXPECT_GE(changed.count(), 1);  // the file item's box is redrawn

    model.SetItemTicked(folder, true);
    EXPECT_TRUE(model.IsItemTicked(file));
}

TEST(FolderTreeModelTest, DeeperTreesShowPartialMarksAndFlipAncestors) {
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const TreeItem a = model.InsertItem(QStringLiteral("a"), 1, 1, kNoTreeItem);
    const TreeItem b = model.InsertItem(QStringLiteral("b"), 1, 1, a);
    const TreeItem c = model.InsertItem(QStringLiteral("c"), 0, 0, b);
    const TreeItem d = model.InsertItem(QStringLiteral("d"), 0, 0, b);

    // Ticking c alone makes b and a partial, with one ticked descendant under a.
    model.SetItemTicked(c, true);
    EXPECT_EQ(model.ItemCheckState(b), Qt::PartiallyChecked);
    EXPECT_EQ(model.ItemCheckState(a), Qt::PartiallyChecked);
    EXPECT_EQ(model.TickedDescendantCount(a), 1);
    EXPECT_EQ(model.TickedItemCount(), 1);

    // Ticking d flips b, which counts as one more ticked descendant of a.
    model.SetItemTicked(d, true);
    EXPECT_TRUE(model.IsItemTicked(b));
    // a's ticked descendants are now b, c and d = 3, and a itself reads ticked, so 4 items are
    // ticked in all.
    EXPECT_EQ(model.TickedDescendantCount(a), 3);
    EXPECT_TRUE(model.IsItemTicked(a));
    EXPECT_EQ(model.TickedItemCount(), 4);

    // A click through the model (as a view does) on a partial box ticks everything below.
    model.SetItemTicked(d, false);
    // Setting PartiallyChecked through setData ticks the whole subtree (all 4 items), Unchecked
    // clears it, and roles other than check state are refused.
    ASSERT_TRUE(model.setData(model.IndexOf(a), Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_EQ(model.TickedItemCount(), 4);
    ASSERT_TRUE(model.setData(model.IndexOf(a), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.TickedItemCount(), 0);
    EXPECT_FALSE(model.setData(model.IndexOf(a), QStringLiteral("x"), Qt::DisplayRole));
}

// A source taken off the list: its two items go, their handles act as "no item", and the
// walks and counts of the tree skip them.
TEST(FolderTreeModelTest, RemovingAFileItemTakesItsFolderItemWithIt) {
    TwoSources t;
    t.model.SetItemTicked(t.file1, true);
    t.model.SetItemTicked(t.file2, true);
    QSignalSpy removed(&t.model, &QAbstractItemModel::rowsRemoved);
    // Only top-level file items can be removed; their folder child goes with them in a single
    // rowsRemoved.
    EXPECT_FALSE(t.model.RemoveTopLevelItem(t.folder1)) << "only whole sources go";
    ASSERT_TRUE(t.model.RemoveTopLevelItem(t.file1));
    EXPECT_EQ(removed.count(), 1);
    // 4 items less file1 and folder1 leaves 2; the stale handles read as empty text, no parent and
    // an invalid index.
    EXPECT_EQ(t.model.GetCount(), 2);
    EXPECT_EQ(t.model.GetRootItem(), t.file2);
    EXPECT_EQ(t.model.GetItemText(t.folder1), QString());
    EXPECT_EQ(t.model.GetParentItem(t.folder1), kNoTreeItem);
    EXPECT_FALSE(t.model.IndexOf(t.file1).isValid());
    // file2 is now the root, so the walk starting after it holds only folder2, while the count
    // still takes both of file2's items.
    EXPECT_EQ(TickedWalk(t.model), (std::vector<TreeItem>{t.folder2}));
    EXPECT_EQ(t.model.TickedItemCount(), 2);
    EXPECT_FALSE(t.model.RemoveTopLevelItem(t.file1)) << "removed once";
    // A new source gets a new handle, never an old one.
    const TreeItem file3 = t.model.InsertItem(QStringLiteral("/m/New.mbox"), 1, 1, kNoTreeItem);
    EXPECT_NE(file3, t.file1);
    EXPECT_EQ(t.model.GetNextSiblingItem(t.file2), file3);
}

TEST(FolderTreeModelTest, FolderNamesComeFromFolderItemsOnly) {
    struct LabelCase {
        QString label;
        QString name;
    };
    // Only a final "(n)" count is cut off, so inner parentheses stay, and a label that is only a
    // count gives an empty name.
    const std::vector<LabelCase> labels = {
        {QStringLiteral("Inbox.mbox(12)"), QStringLiteral("Inbox.mbox")},
        {QStringLiteral("a(b).mbox(3)"), QStringLiteral("a(b).mbox")},
        {QStringLiteral("(3)"), QString()},
        {QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const LabelCase& c : labels) {
        EXPECT_EQ(FolderTreeModel::FolderNameFromLabel(c.label), c.name) << c.label.toStdString();
    }

    TwoSources t;
    t.model.SetItemData(t.file1, 1);
    t.model.SetItemData(t.folder1, 1);
    // A name comes only from an item that has a parent and nonzero item data: file1 has no parent,
    // and folder2 has data 0.
    EXPECT_EQ(t.model.FolderName(t.folder1), std::optional<QString>(QStringLiteral("Inbox.mbox")));
    EXPECT_EQ(t.model.FolderName(t.file1), std::nullopt);    // no parent
    EXPECT_EQ(t.model.FolderName(t.folder2), std::nullopt);  // no entry number
    EXPECT_EQ(t.model.FolderName(kNoTreeItem), std::nullopt);
}

}  // namespace
}  // namespace vp
