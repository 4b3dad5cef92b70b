/*
 * Provides a checkable Qt folder tree kept in a flat arena. A TreeItem is a 1-based index into
 * nodes_, a handle is never reused, and removal only marks nodes. Each node stores its children's
 * handles, its parent, and counts of descendants and of ticked descendants. Ticking changes a
 * whole subtree downward, RecountAncestors rebuilds the counts upward from children, and
 * dataChanged for CheckStateRole is sent for every touched item. A QModelIndex carries the
 * TreeItem as its internal id, and its row is found by searching the parent's children.
 */
#include "mailbox/folder_tree_model.h"

#include <algorithm>

namespace vp {

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

// Returns null for kNoTreeItem, for a handle past the end and for a removed node, so a handle kept
// after RemoveTopLevelItem finds nothing.
const FolderTreeModel::Node* FolderTreeModel::Find(TreeItem item) const {
    if (item == kNoTreeItem || item > nodes_.size() || nodes_[item - 1].removed) {
        return nullptr;
    }
    return &nodes_[item - 1];
}

FolderTreeModel::Node* FolderTreeModel::Find(TreeItem item) {
    if (item == kNoTreeItem || item > nodes_.size() || nodes_[item - 1].removed) {
        return nullptr;
    }
    return &nodes_[item - 1];
}

// An unknown or removed parent falls back to the top-level list, so an invalid QModelIndex in
// index and rowCount means the top level.
const std::vector<TreeItem>& FolderTreeModel::ChildrenOf(TreeItem parent) const {
    if (const Node* node = Find(parent)) {
        return node->children;
    }
    return topLevel_;
}

// Searches the parent's children linearly, so the cost grows with the number of siblings; -1 means
// the item is gone.
int FolderTreeModel::RowOf(TreeItem item) const {
    const Node* node = Find(item);
    if (node == nullptr) {
        return -1;
    }
    const std::vector<TreeItem>& siblings = ChildrenOf(node->parent);
    const auto it = std::find(siblings.begin(), siblings.end(), item);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

// An unknown parent refuses the insert. First puts the item at row 0, and any other position
// appends it.
TreeItem FolderTreeModel::InsertItem(const QString& text, int image, int selectedImage,
                                     TreeItem parent, InsertPosition position) {
    if (parent != kNoTreeItem && Find(parent) == nullptr) {
        return kNoTreeItem;
    }
    const int row =
        position == InsertPosition::First ? 0 : static_cast<int>(ChildrenOf(parent).size());
    beginInsertRows(IndexOf(parent), row, row);
    Node node;
    node.text = text;
    node.image = image;
    node.selectedImage = selectedImage;
    node.parent = parent;
    nodes_.push_back(std::move(node));
    // The new handle equals the arena size, i.e. its index plus one.
    const auto item = static_cast<TreeItem>(nodes_.size());
    // The parent is looked up again after push_back, since growing nodes_ may move every node and
    // invalidate earlier pointers.
    std::vector<TreeItem>& siblings = parent == kNoTreeItem ? topLevel_ : Find(parent)->children;
    siblings.insert(siblings.begin() + row, item);
    endInsertRows();

    std::vector<TreeItem> changed;
    // The new child adds one to each ancestor's descendant count. For example, a parent with 2 of
    // 2 ticked becomes 2 of 3 and no longer reads ticked unless its own box counts.
    RecountAncestors(item, changed);
    NotifyCheckChanged(changed);
    return item;
}

void FolderTreeModel::SetItemData(TreeItem item, std::int64_t data) {
    if (Node* node = Find(item)) {
        node->data = data;
        const QModelIndex index = IndexOf(item);
        Q_EMIT dataChanged(index, index, {ItemDataRole});
        // Item data makes a mailbox item, whose own box counts: its ancestors may read anew.
        std::vector<TreeItem> changed{item};
        // Both the item and its ancestors are refreshed: having data may give the item its own
        // box, which changes how IsItemTicked reads it.
        RecountAncestors(item, changed);
        NotifyCheckChanged(changed);
    }
}

std::int64_t FolderTreeModel::GetItemData(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? 0 : node->data;
}

QString FolderTreeModel::GetItemText(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? QString() : node->text;
}

int FolderTreeModel::GetItemImage(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? -1 : node->image;
}

int FolderTreeModel::GetItemSelectedImage(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? -1 : node->selectedImage;
}

void FolderTreeModel::Expand(TreeItem item) {
    if (Node* node = Find(item)) {
        node->expanded = true;
        const QModelIndex index = IndexOf(item);
        Q_EMIT dataChanged(index, index, {ExpandedRole});
        Q_EMIT expandRequested(index);
    }
}

bool FolderTreeModel::IsExpanded(TreeItem item) const {
    const Node* node = Find(item);
    return node != nullptr && node->expanded;
}

TreeItem FolderTreeModel::GetParentItem(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? kNoTreeItem : node->parent;
}

TreeItem FolderTreeModel::GetRootItem() const {
    return topLevel_.empty() ? kNoTreeItem : topLevel_.front();
}

TreeItem FolderTreeModel::GetChildItem(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr || node->children.empty() ? kNoTreeItem : node->children.front();
}

TreeItem FolderTreeModel::GetNextSiblingItem(TreeItem item) const {
    const Node* node = Find(item);
    if (node == nullptr) {
        return kNoTreeItem;
    }
    const std::vector<TreeItem>& siblings = ChildrenOf(node->parent);
    const auto it = std::find(siblings.begin(), siblings.end(), item);
    return it == siblings.end() || it + 1 == siblings.end() ? kNoTreeItem : *(it + 1);
}

int FolderTreeModel::GetCount() const {
    return static_cast<int>(nodes_.size()) - removedCount_;
}

// Only top-level items can be removed. The subtree is marked item by item with an explicit stack
// and stays in nodes_, so other handles keep their meaning. A top-level item has no ancestors, so
// no recount is needed.
bool FolderTreeModel::RemoveTopLevelItem(TreeItem item) {
    const Node* node = Find(item);
    if (node == nullptr || node->parent != kNoTreeItem) {
        return false;
    }
    const int row = RowOf(item);
    beginRemoveRows(QModelIndex(), row, row);
    topLevel_.erase(topLevel_.begin() + row);
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        Node& gone = nodes_[pending.back() - 1];
        pending.pop_back();
        pending.insert(pending.end(), gone.children.begin(), gone.children.end());
        gone.removed = true;
        ++removedCount_;
    }
    endRemoveRows();
    return true;
}

// Steps through the tree depth-first, parent before children. With A holding B and C, and B
// holding D, the order is A, B, D, C.
TreeItem FolderTreeModel::GetNextItem(TreeItem item) const {
    if (Find(item) == nullptr) {
        return kNoTreeItem;
    }
    if (const TreeItem child = GetChildItem(item); child != kNoTreeItem) {
        return child;
    }
    // After the last child comes the next sibling of the nearest ancestor that has one.
    for (TreeItem at = item; at != kNoTreeItem; at = GetParentItem(at)) {
        if (const TreeItem sibling = GetNextSiblingItem(at); sibling != kNoTreeItem) {
            return sibling;
        }
    }
    return kNoTreeItem;
}

// The caller must pass an existing item; SetItemTicked checks this once for the top of the
// subtree. Each node below gets the same tick and a ticked count of all its descendants or of
// none.
void FolderTreeModel::SetSubtreeTicked(TreeItem item, bool ticked, std::vector<TreeItem>& changed) {
    Node* node = Find(item);
    node->ownTicked = ticked;
    node->tickedDescendants = ticked ? node->descendants : 0;
    changed.push_back(item);
    for (const TreeItem child : node->children) {
        SetSubtreeTicked(child, ticked, changed);
    }
}

// Recomputes the two counts of every ancestor of item from its children, nearest first: an
// ancestor whose own reading flips by this counts as one more or one less ticked descendant
// for the ancestors above it.
void FolderTreeModel::RecountAncestors(TreeItem item, std::vector<TreeItem>& changed) {
    for (TreeItem at = GetParentItem(item); at != kNoTreeItem; at = GetParentItem(at)) {
        Node* node = Find(at);
        int descendants = 0;
        int ticked = 0;
        for (const TreeItem child : node->children) {
            const Node* childNode = Find(child);
            descendants += 1 + childNode->descendants;
            // A child counts as ticked by IsItemTicked, so a folder without its own box counts
            // only when everything below it is ticked.
            ticked += (IsItemTicked(child) ? 1 : 0) + childNode->tickedDescendants;
        }
        node->descendants = descendants;
        node->tickedDescendants = ticked;
        changed.push_back(at);
    }
}

void FolderTreeModel::NotifyCheckChanged(const std::vector<TreeItem>& items) {
    for (const TreeItem item : items) {
        const QModelIndex index = IndexOf(item);
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    }
}

void FolderTreeModel::SetItemTicked(TreeItem item, bool ticked) {
    if (Find(item) == nullptr) {
        return;
    }
    std::vector<TreeItem> changed;
    SetSubtreeTicked(item, ticked, changed);
    RecountAncestors(item, changed);
    NotifyCheckChanged(changed);
}

void FolderTreeModel::ToggleItem(TreeItem item) {
    SetItemTicked(item, !IsItemTicked(item));
}

// Only an item that has a parent and non-zero data has a box of its own; a top-level item never
// does.
bool FolderTreeModel::OwnBoxCounts(const Node& node) {
    return node.parent != kNoTreeItem && node.data != 0;
}

bool FolderTreeModel::IsItemTicked(TreeItem item) const {
    const Node* node = Find(item);
    if (node == nullptr) {
        return false;
    }
    // A folder with descendants and no box of its own reads ticked only when all of them are; a
    // leaf or a mailbox reads its own flag.
    if (node->descendants > 0 && !OwnBoxCounts(*node)) {
        return node->tickedDescendants != 0 && node->tickedDescendants == node->descendants;
    }
    return node->ownTicked;
}

Qt::CheckState FolderTreeModel::ItemCheckState(TreeItem item) const {
    const Node* node = Find(item);
    if (node == nullptr) {
        return Qt::Unchecked;
    }
    if (OwnBoxCounts(*node) && node->ownTicked) {
        // Its own messages are saved; partial while what lies below is not all ticked.
        return node->tickedDescendants == node->descendants ? Qt::Checked : Qt::PartiallyChecked;
    }
    if (IsItemTicked(item)) {
        return Qt::Checked;
    }
    if (node->descendants > 0 && node->tickedDescendants > 0) {
        return Qt::PartiallyChecked;
    }
    return Qt::Unchecked;
}

TreeItem FolderTreeModel::NextTickedItem(TreeItem item) const {
    for (TreeItem at = GetNextItem(item); at != kNoTreeItem; at = GetNextItem(at)) {
        if (IsItemTicked(at)) {
            return at;
        }
    }
    return kNoTreeItem;
}

// Walks every item still in the tree, so each ticked item, folder or mailbox, adds one.
int FolderTreeModel::TickedItemCount() const {
    int count = 0;
    for (TreeItem at = GetRootItem(); at != kNoTreeItem; at = GetNextItem(at)) {
        count += IsItemTicked(at) ? 1 : 0;
    }
    return count;
}

int FolderTreeModel::DescendantCount(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? 0 : node->descendants;
}

int FolderTreeModel::TickedDescendantCount(TreeItem item) const {
    const Node* node = Find(item);
    return node == nullptr ? 0 : node->tickedDescendants;
}

// Cuts at the last "(" and keeps what comes before, so "Inbox (12)" gives "Inbox " with its
// trailing space and "A (x) (3)" gives "A (x) "; a label with no "(" is returned whole.
QString FolderTreeModel::FolderNameFromLabel(const QString& label) {
    const qsizetype cut = label.lastIndexOf(u'(');
    return cut < 0 ? label : label.left(cut);
}

// Top-level items and items without data name no folder.
std::optional<QString> FolderTreeModel::FolderName(TreeItem item) const {
    if (GetParentItem(item) == kNoTreeItem || GetItemData(item) == 0) {
        return std::nullopt;
    }
    return FolderNameFromLabel(GetItemText(item));
}

QModelIndex FolderTreeModel::IndexOf(TreeItem item) const {
    const int row = RowOf(item);
    return row < 0 ? QModelIndex() : createIndex(row, 0, static_cast<quintptr>(item));
}

// The internal id is the TreeItem itself; an index from another model reads as no item.
TreeItem FolderTreeModel::ItemAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return kNoTreeItem;
    }
    return static_cast<TreeItem>(index.internalId());
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) {
        return QModelIndex();
    }
    const std::vector<TreeItem>& children = ChildrenOf(ItemAt(parent));
    if (static_cast<std::size_t>(row) >= children.size()) {
        return QModelIndex();
    }
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    return IndexOf(GetParentItem(ItemAt(child)));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(ChildrenOf(ItemAt(parent)).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const TreeItem item = ItemAt(index);
    const Node* node = Find(item);
    if (node == nullptr) {
        return QVariant();
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return node->text;
        case Qt::CheckStateRole:
            return QVariant::fromValue(ItemCheckState(item));
        case ImageRole:
            return node->image;
        case SelectedImageRole:
            return node->selectedImage;
        case ItemDataRole:
            return QVariant::fromValue<qint64>(node->data);
        case TreeItemRole:
            return QVariant::fromValue<quint32>(item);
        case ExpandedRole:
            return node->expanded;
        default:
            return QVariant();
    }
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const TreeItem item = ItemAt(index);
    if (role != Qt::CheckStateRole || Find(item) == nullptr) {
        return false;
    }
    // A view asks for Checked or Unchecked; a partial box ticks everything below it.
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    SetItemTicked(item, state != Qt::Unchecked);
    return true;
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    if (ItemAt(index) == kNoTreeItem) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace vp
