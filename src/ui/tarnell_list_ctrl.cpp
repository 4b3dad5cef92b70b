#include "ui/tarnell_list_ctrl.h"

#include <QContextMenuEvent>

namespace vp::ui {

CTarnellListCtrl::CTarnellListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("logList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformItemSizes(true);
}

void CTarnellListCtrl::AppendLine(const QString& line) { addItem(line); }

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
