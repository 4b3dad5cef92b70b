#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vp {

// Handle of one item of the folder tree; 0 stands for "no item". A handle is never given to
// another item; once its item is removed, it acts as "no item".
using TreeItem = std::uint32_t;
inline constexpr TreeItem kNoTreeItem = 0;

// Where InsertItem puts a new item among its siblings.
enum class InsertPosition { First, Last };

// The folder tree: one file item per opened source file, with one folder item under it.
// Every item has a check box in smart check mode: an item with descendants reads as ticked
// when all its descendants read as ticked, and ticking an item ticks all its descendants.
//
// The model works without a window; the tree widget shows it. It belongs to the user-interface
// thread: jobs on a worker reach it through JobHost::RunOnUi.
//
// Roles: Qt::DisplayRole the label; Qt::CheckStateRole Checked / PartiallyChecked / Unchecked
// as the box shows it (writable, like a click on the box); ImageRole and SelectedImageRole the
// image numbers (0 mail folder, 1 plain folder); ItemDataRole the entry number; TreeItemRole
// the item handle; ExpandedRole whether Expand was called for the item.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        ImageRole = Qt::UserRole + 1,
        SelectedImageRole,
        ItemDataRole,
        TreeItemRole,
        ExpandedRole,
    };

    // The two pictures of the tree's image list.
    static constexpr int kMailFolderImage = 0;   // a folder item: the messages of one source
    static constexpr int kPlainFolderImage = 1;  // a file item: the source file itself

    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // --- Tree operations -----------------------------------------------------------------

    // Adds an unticked item under parent (kNoTreeItem: the top level) and returns its handle.
    // A new unticked item makes every ticked ancestor read as unticked.
    TreeItem InsertItem(const QString& text, int image, int selectedImage, TreeItem parent,
                        InsertPosition position = InsertPosition::Last);

    void SetItemData(TreeItem item, std::int64_t data);
    std::int64_t GetItemData(TreeItem item) const;  // 0 for kNoTreeItem
    QString GetItemText(TreeItem item) const;
    int GetItemImage(TreeItem item) const;          // -1 for kNoTreeItem
    int GetItemSelectedImage(TreeItem item) const;  // -1 for kNoTreeItem

    // Asks the views to open the item; the model remembers it (ExpandedRole).
    void Expand(TreeItem item);
    bool IsExpanded(TreeItem item) const;

    TreeItem GetParentItem(TreeItem item) const;       // 0 for a top-level item
    TreeItem GetRootItem() const;                      // the first top-level item, 0 if empty
    TreeItem GetChildItem(TreeItem item) const;        // the first child, 0 if none
    TreeItem GetNextSiblingItem(TreeItem item) const;  // 0 after the last sibling
    int GetCount() const;                              // all items of the tree

    // Removes a top-level item with everything under it (a source taken off the list).
    // False for any other item.
    bool RemoveTopLevelItem(TreeItem item);

    // The item after item in tree order (pre-order over all items, expanded or not); 0 at
    // the end of the tree.
    TreeItem GetNextItem(TreeItem item) const;

    // --- Check boxes ----------------------------------------------------------------------

    // Sets the box of item and of all its descendants; the ancestors follow.
    void SetItemTicked(TreeItem item, bool ticked);

    // What a click on the item's box does: untick when it reads as ticked, otherwise tick.
    void ToggleItem(TreeItem item);

    // Whether the item reads as ticked: an item with descendants when every descendant reads
    // as ticked (and there is at least one), any other item by its own box. False for 0.
    // A mailbox item (one with a parent and item data) reads by its own box even when other
    // mailboxes nest below it ("Inbox" above "Inbox\Work"): ticking it ticks them too, and
    // unticking one of them leaves it ticked, its box partial.
    bool IsItemTicked(TreeItem item) const;

    // The box as it is drawn: partial when some but not all descendants read as ticked.
    Qt::CheckState ItemCheckState(TreeItem item) const;

    // The first item after item in tree order that reads as ticked (item itself is not
    // tested); 0 when there is none.
    TreeItem NextTickedItem(TreeItem item) const;

    // Number of items of the whole tree that read as ticked.
    int TickedItemCount() const;

    // The two counts each item keeps: its descendants, and those that read as ticked.
    int DescendantCount(TreeItem item) const;
    int TickedDescendantCount(TreeItem item) const;

    // --- Folder names ---------------------------------------------------------------------

    // A folder item's label cut before its last "(": "Inbox.mbox(12)" gives "Inbox.mbox".
    // A label without "(" is returned whole.
    static QString FolderNameFromLabel(const QString& label);

    // The folder name of item: only an item with a parent and non-zero item data has one.
    std::optional<QString> FolderName(TreeItem item) const;

    // --- Model indexes --------------------------------------------------------------------

    QModelIndex IndexOf(TreeItem item) const;
    TreeItem ItemAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // Expand was called for the item at index; a tree view opens it.
    void expandRequested(const QModelIndex& index);

private:
    struct Node {
        QString text;
        int image = 0;
        int selectedImage = 0;
        std::int64_t data = 0;
        TreeItem parent = kNoTreeItem;
        std::vector<TreeItem> children;
        bool ownTicked = false;
        bool expanded = false;
        int descendants = 0;
        int tickedDescendants = 0;
        bool removed = false;
    };

    static bool OwnBoxCounts(const Node& node);
    const Node* Find(TreeItem item) const;
    Node* Find(TreeItem item);
    const std::vector<TreeItem>& ChildrenOf(TreeItem parent) const;
    int RowOf(TreeItem item) const;
    void SetSubtreeTicked(TreeItem item, bool ticked, std::vector<TreeItem>& changed);
    void RecountAncestors(TreeItem item, std::vector<TreeItem>& changed);
    void NotifyCheckChanged(const std::vector<TreeItem>& items);

    std::vector<Node> nodes_;  // nodes_[handle - 1]
    std::vector<TreeItem> topLevel_;
    int removedCount_ = 0;
};

}  // namespace vp
