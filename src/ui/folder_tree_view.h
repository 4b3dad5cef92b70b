#pragma once

#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QTreeView>

namespace vp {
class FolderTreeModel;
}

namespace vp::ui {

// Where a point lies relative to a tree item; the values are the tree's hit-test codes
// carried by the click reports (4 = on the item's label).
enum TreeHitCode : int {
    kHitNowhere = 0x0001,
    kHitOnIcon = 0x0002,
    kHitOnLabel = 0x0004,
    kHitOnIndent = 0x0008,
    kHitOnButton = 0x0010,
    kHitOnRight = 0x0020,
    kHitOnCheckBox = 0x0040,
};

// Shows the tree model's image numbers as pictures: 0 a mail folder, 1 a plain folder.
class FolderTreeImageProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

// The check-box tree of the "Folder List" pane over the folder tree model. The model keeps
// the check states (smart check: a parent reads as ticked when all its descendants do);
// the view toggles them with a click on the box or the space key.
//
// Its own part is the two click reports: a left click exactly on an item's label asks the
// frame to list that item (displayItemsRequested); a right click only selects and reports
// folderNotify, which nothing answers. Clicks on the check box, the picture, the expand
// button or beside the label list nothing. Keyboard moves list nothing either. An item's
// context menu, and the Delete key, ask for its source to be removed from the list.
class CFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CFolderTreeView(QWidget* parent = nullptr);

    // The model the tree shows (the view keeps a picture proxy in front of it).
    void SetFolderModel(FolderTreeModel* model);

    // Hit test at a point of the viewport: the code and the (source) item under it.
    TreeHitCode HitTest(const QPoint& viewportPos, QModelIndex* sourceItem = nullptr) const;

    // Puts the caret and the highlight on item (a source index); an invalid item takes the
    // highlight away and keeps the caret where it was.
    void SelectItem(const QModelIndex& sourceItem);

    // The (source) item that carries the highlight, if any, and the one with the caret.
    QModelIndex HighlightedItem() const;
    QModelIndex CaretItem() const { return imageProxy_.mapToSource(currentIndex()); }

    // Where a part of an item lies, in viewport coordinates (for tests and hit testing).
    QRect LabelRect(const QModelIndex& sourceItem) const;
    QRect CheckBoxRect(const QModelIndex& sourceItem) const;
    QRect ImageRect(const QModelIndex& sourceItem) const;

    // The text of the one command of an item's context menu.
    static QString RemoveFromListText() { return QStringLiteral("Remove from list"); }

signals:
    void displayItemsRequested(int hitCode, const QModelIndex& sourceItem);
    void folderNotify(int hitCode, const QModelIndex& sourceItem);
    // "Remove from list" on an item (its context menu, or the Delete key on the caret item).
    void removeRequested(const QModelIndex& sourceItem);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct ItemParts {
        QRect check;
        QRect image;
        QRect label;
    };
    ItemParts PartsOf(const QModelIndex& viewIndex) const;

    FolderTreeImageProxy imageProxy_;
};

}  // namespace vp::ui
