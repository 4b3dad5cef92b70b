/*
 * Shows the folder tree model behind an identity proxy that turns image numbers into pictures, and
 * turns mouse presses, the Delete key and the context menu into the view's signals. Indexes that
 * leave the view are mapped back to the source model, and incoming source indexes are mapped to
 * the proxy first. Hit testing rebuilds an item's style option to find its check box, picture and
 * text, so a left press lists an item only when it falls on the text itself.
 */
#include "ui/folder_tree_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

#include "mailbox/folder_tree_model.h"
#include "ui/pictures.h"

namespace vp::ui {

QVariant FolderTreeImageProxy::data(const QModelIndex& index, int role) const {
    // Only column 0 gets a picture: an ImageRole value becomes TreeImage of that number, and an
    // item without an image number has no decoration.
    if (role == Qt::DecorationRole && index.column() == 0) {
        const QVariant image = QIdentityProxyModel::data(index, FolderTreeModel::ImageRole);
        return image.isValid() ? QVariant(TreeImage(image.toInt())) : QVariant();
    }
    // The tooltip repeats the whole label, which the middle elision may cut.
    if (role == Qt::ToolTipRole) {
        return QIdentityProxyModel::data(index, Qt::DisplayRole);  // a long path in full
    }
    return QIdentityProxyModel::data(index, role);
}

CFolderTreeView::CFolderTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("folderTree"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);  // items have a menu of their own
    setIconSize(QSize(16, 16));
    // A label too long for the pane loses its middle, so that a path keeps its file name
    // and a folder item its message count.
    setTextElideMode(Qt::ElideMiddle);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    // The view always shows the proxy; SetFolderModel only gives the proxy its source.
    setModel(&imageProxy_);
}

void CFolderTreeView::SetFolderModel(FolderTreeModel* model) {
    imageProxy_.setSourceModel(model);
    // The model's expand requests carry source indexes, so they are mapped through the proxy
    // before expand.
    connect(model, &FolderTreeModel::expandRequested, this,
            [this](const QModelIndex& item) { expand(imageProxy_.mapFromSource(item)); });
}

CFolderTreeView::ItemParts CFolderTreeView::PartsOf(const QModelIndex& viewIndex) const {
    // The option is built the way an item view builds it for painting, so the style returns the
    // same sub-rectangles it draws; the check indicator is set only when the item has a check
    // state, the decoration only when the picture is valid and not null.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(viewIndex);
    option.index = viewIndex;
    option.features = QStyleOptionViewItem::None;
    if (viewIndex.data(Qt::CheckStateRole).isValid()) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    }
    const QVariant decoration = viewIndex.data(Qt::DecorationRole);
    if (decoration.isValid() && !decoration.isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = decoration.value<QIcon>();
    }
    option.text = viewIndex.data(Qt::DisplayRole).toString();
    option.features |= QStyleOptionViewItem::HasDisplay;

    const QStyle* itemStyle = style();
    ItemParts parts;
    if (option.features & QStyleOptionViewItem::HasCheckIndicator) {
        parts.check = itemStyle->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    }
    if (option.features & QStyleOptionViewItem::HasDecoration) {
        parts.image = itemStyle->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
    }
    // The label is the text itself, not the rest of the row.
    const QRect textArea = itemStyle->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The label is the text's advance plus a focus margin on each side, clipped to the text area;
    // e.g. a 60-pixel text with a 2-pixel focus margin gives 60+2*3=66 pixels from the text area's
    // left, across the row's height.
    const int margin = itemStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int textWidth = option.fontMetrics.horizontalAdvance(option.text) + 2 * margin;
    parts.label = QRect(textArea.left(), option.rect.top(), std::min(textWidth, textArea.width()),
                        option.rect.height());
    return parts;
}

TreeHitCode CFolderTreeView::HitTest(const QPoint& viewportPos, QModelIndex* sourceItem) const {
    const QModelIndex viewIndex = indexAt(viewportPos);
    if (sourceItem != nullptr) {
        *sourceItem = imageProxy_.mapToSource(viewIndex);
    }
    if (!viewIndex.isValid()) {
        return kHitNowhere;
    }
    const QRect itemRect = visualRect(viewIndex);
    // Points left of the item rectangle lie in the indent; only the last indentation() pixels
    // before the item count as its expand button, and only when it has children. E.g. with the
    // item starting at 40 and indentation 20, x=25 on an item with children is on the button, x=10
    // is on the indent.
    if (viewportPos.x() < itemRect.left()) {
        // The branch area just left of the item holds the expand button.
        const bool hasButton = model()->hasChildren(viewIndex);
        return hasButton && viewportPos.x() >= itemRect.left() - indentation() ? kHitOnButton
                                                                               : kHitOnIndent;
    }
    const ItemParts parts = PartsOf(viewIndex);
    // Parts are tried in the order check box, picture, label; a part the item lacks has an empty
    // rectangle that contains no point, and anything else in the row counts as right of the item.
    if (parts.check.contains(viewportPos)) {
        return kHitOnCheckBox;
    }
    if (parts.image.contains(viewportPos)) {
        return kHitOnIcon;
    }
    if (parts.label.contains(viewportPos)) {
        return kHitOnLabel;
    }
    return kHitOnRight;
}

QRect CFolderTreeView::LabelRect(const QModelIndex& sourceItem) const {
    return PartsOf(imageProxy_.mapFromSource(sourceItem)).label;
}

QRect CFolderTreeView::CheckBoxRect(const QModelIndex& sourceItem) const {
    return PartsOf(imageProxy_.mapFromSource(sourceItem)).check;
}

QRect CFolderTreeView::ImageRect(const QModelIndex& sourceItem) const {
    return PartsOf(imageProxy_.mapFromSource(sourceItem)).image;
}

void CFolderTreeView::SelectItem(const QModelIndex& sourceItem) {
    const QModelIndex viewIndex = imageProxy_.mapFromSource(sourceItem);
    // An index that maps to nothing clears the highlight only; the current index, and so the
    // caret, stays.
    if (!viewIndex.isValid()) {
        selectionModel()->clearSelection();
        return;
    }
    // ClearAndSelect with Rows moves the caret and makes this row the only highlighted one.
    selectionModel()->setCurrentIndex(viewIndex, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
}

QModelIndex CFolderTreeView::HighlightedItem() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : imageProxy_.mapToSource(rows.first());
}

void CFolderTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // In an empty tree a right press is swallowed with no report.
        if (model()->rowCount() == 0) {
            event->accept();
            return;
        }
        QModelIndex item;
        const TreeHitCode code = HitTest(pos, &item);
        // Only a press on an item reaches QTreeView; the report goes out even for empty space, as
        // kHitNowhere with an invalid item, after SelectItem has cleared the highlight.
        if (item.isValid()) {
            QTreeView::mousePressEvent(event);
        }
        SelectItem(item);
        emit folderNotify(code, item);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    QModelIndex item;
    const TreeHitCode code = HitTest(pos, &item);
    // The highlight is cleared before the base handler runs, so a press on any part of an item
    // ends with that item alone highlighted.
    selectionModel()->clearSelection();
    if (!item.isValid()) {
        // Empty space: the highlight goes, the caret stays where it was.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
    SelectItem(item);
    // Only a press on the label asks for the item to be listed.
    if (item.isValid() && code == kHitOnLabel) {
        emit displayItemsRequested(code, item);
    }
}

void CFolderTreeView::keyPressEvent(QKeyEvent* event) {
    // Delete acts on the caret item, not the highlighted one, and never reaches QTreeView while
    // there is a caret item.
    if (event->key() == Qt::Key_Delete && CaretItem().isValid()) {
        emit removeRequested(CaretItem());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CFolderTreeView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QModelIndex item;
    HitTest(event->pos(), &item);
    if (!item.isValid()) {
        return;  // empty space has no menu
    }
    // The index is kept persistent because the menu runs its own event loop, in which the model
    // may change; an item removed meanwhile leaves it invalid and no request is sent.
    const QPersistentModelIndex target(item);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("folderItemMenu"));
    QAction* remove = menu.addAction(RemoveFromListText());
    remove->setShortcut(QKeySequence::Delete);
    if (menu.exec(event->globalPos()) == remove && target.isValid()) {
        emit removeRequested(target);
    }
}

}  // namespace vp::ui
