/*
 * Sets up a status bar with a title pane in its layout and a progress bar that is placed by hand
 * over the bar's middle and re-placed from ProgressGeometry on each resize.
 */
#include "ui/ribbon_status_bar.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>

#include "app/job_host.h"

namespace vp::ui {

CRibbonStatusBarCls::CRibbonStatusBarCls(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("statusBar"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setSizeGripEnabled(false);
    setMinimumHeight(24);

    titlePane_ = new QLabel(ApplicationTitle(), this);
    titlePane_->setObjectName(QStringLiteral("statusTitlePane"));
    titlePane_->setToolTip(ApplicationTitle());
    addWidget(titlePane_);

    // Not added to the status bar's layout: it is placed by hand, over the middle.
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setTextVisible(false);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setGeometry(ProgressGeometry(width()));
}

QRect CRibbonStatusBarCls::ProgressGeometry(int width) {
    // QRect(QPoint, QPoint) includes both corners, hence the -1s: width 800 gives x from 250 to
    // 549 and y from 3 to 19, a 300 by 17 bar; below width 500 the right edge stays at 249, giving
    // a zero-width bar.
    return QRect(QPoint(250, 3), QPoint(std::max(250, width - 250) - 1, 20 - 1));
}

void CRibbonStatusBarCls::SetProgressPos(int position) {
    if (progressBar_->value() == position) {
        return;
    }
    progressBar_->setUpdatesEnabled(false);
    progressBar_->setValue(position);
    progressBar_->setUpdatesEnabled(true);  // asks for an update, not a repaint
}

void CRibbonStatusBarCls::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    progressBar_->setGeometry(ProgressGeometry(event->size().width()));
    // Raising keeps the unmanaged bar above the layout's widgets that lie under it.
    progressBar_->raise();
}

void CRibbonStatusBarCls::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
