/*
 * Keeps a log list that grows at its end and reads it back as text. Each append keeps the newest
 * line in view only if the view was already at the bottom.
 */
#include "ui/tarnell_list_ctrl.h"

#include <QContextMenuEvent>
#include <QScrollBar>

namespace vp::ui {

CTarnellListCtrl::CTarnellListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("logList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // All rows take the first row's height, so rows are not measured one by one.
    setUniformItemSizes(true);
}

void CTarnellListCtrl::AppendLine(const QString& line) { AppendLines(QStringList{line}); }

void CTarnellListCtrl::AppendLines(const QStringList& lines) {
    // Follow the newest line unless the user has scrolled up to read an older one.
    QScrollBar* bar = verticalScrollBar();
    // Checked before adding, because adding raises the maximum. An empty list has value and
    // maximum both 0, so it follows.
    const bool following = bar->value() >= bar->maximum();
    addItems(lines);
    if (following) {
        scrollToBottom();
    }
}

QStringList CTarnellListCtrl::Lines() const {
    QStringList lines;
    lines.reserve(count());
    for (int i = 0; i < count(); ++i) {
        lines.append(item(i)->text());
    }
    return lines;
}

void CTarnellListCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
