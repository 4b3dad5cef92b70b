/*
 * Builds the left-docked Folder List pane: a movable dock whose widget is a boxed frame holding
 * the folder tree, with the focus handed on to the tree. Context menus are refused on the dock
 * itself, by policy and by accepting any context event that reaches it.
 */
#include "ui/file_view.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QVBoxLayout>

#include "ui/folder_tree_view.h"

namespace vp::ui {

CFileView::CFileView(QWidget* parent) : QDockWidget(QStringLiteral("Folder List"), parent) {
    setObjectName(QStringLiteral("folderPane"));
    // PreventContextMenu, unlike NoContextMenu, also keeps the request from being passed on to the
    // parent window.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAllowedAreas(Qt::LeftDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable);

    // A one-pixel frame just outside the tree.
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("folderPaneFrame"));
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    frame->setForegroundRole(QPalette::Mid);
    tree_ = new CFolderTreeView(frame);
    tree_->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(frame);
    // The one-pixel margin leaves room for the frame's line, so the tree sits just inside it.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(tree_);
    setWidget(frame);
    setFocusProxy(tree_);
}

// Accepting the event stops it from going on to the parent, so a right click on the dock shows no
// menu.
void CFileView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
