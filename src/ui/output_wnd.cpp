/*
 * Builds the bottom output pane. COutputWnd is a movable, floatable dock whose title bar is
 * replaced by a blank widget. It holds a CTabWnd with two tabs, the log list and the preview
 * viewer, both given the system's general font. The log tab is current at start, and neither the
 * dock nor its tabs open a context menu.
 */
#include "ui/output_wnd.h"

#include <QContextMenuEvent>
#include <QFontDatabase>

#include "ui/pictures.h"
#include "ui/preview/tarnell_static_viewer.h"
#include "ui/tarnell_list_ctrl.h"

namespace vp::ui {

CTabWnd::CTabWnd(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("outputTabs"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    setTabsClosable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget(QStringLiteral(" "), parent) {
    setObjectName(QStringLiteral("outputPane"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setWindowIcon(OutputTabImage(1));
    // No caption strip: an empty title widget takes the place of the title bar.
    setTitleBarWidget(new QWidget(this));

    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    tabs_ = new CTabWnd(this);
    previewViewer_ = new CTarnellStaticViewer(tabs_);
    previewViewer_->setObjectName(QStringLiteral("previewViewer"));
    previewViewer_->setFont(font);
    logList_ = new CTarnellListCtrl(tabs_);
    logList_->setFont(font);
    tabs_->addTab(logList_, OutputTabImage(1), QStringLiteral("Log Window"));
    tabs_->addTab(previewViewer_, OutputTabImage(0), QStringLiteral("File Viewer"));
    // kLogTab and kViewerTab must match the order of the addTab calls above: the log list is added
    // first, at index 0.
    tabs_->setCurrentIndex(kLogTab);
    setWidget(tabs_);
}

void COutputWnd::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
