#include "ui/tarnell_grid_ctrl.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <array>

#include "messagelist/message_list_model.h"
#include "ui/filter_header_view.h"
#include "ui/message_filter_proxy.h"

namespace vp::ui {

CTarnellGridCtrl::CTarnellGridCtrl(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("messageGrid"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setAlternatingRowColors(true);

    header_ = new FilterHeaderView(this);
    setHorizontalHeader(header_);
    header_->SetFilterColumns({3, 4, 5, 6});

    // The row header holds six-digit row numbers; rows of one height keep long lists fast.
    verticalHeader()->setFixedWidth(SixDigitWidth(verticalHeader()->fontMetrics()));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(22);

    keyboardPreview_ = new QTimer(this);
    keyboardPreview_->setSingleShot(true);
    keyboardPreview_->setInterval(kKeyboardPreviewDelay);
    connect(keyboardPreview_, &QTimer::timeout, this, [this] {
        const int rowNumber = proxy_->RowNumber(currentIndex());
        if (rowNumber >= 0) {
            emit keyboardPreviewRequested(rowNumber);
        }
    });

    proxy_ = new MessageFilterProxy(this);
    connect(header_, &FilterHeaderView::filterChanged, proxy_,
            [this](int column, const QString& text) { proxy_->SetColumnFilter(column, text); });
}

int CTarnellGridCtrl::SixDigitWidth(const QFontMetrics& metrics) {
    return std::max(30, metrics.horizontalAdvance(QStringLiteral("000000")) + 12);
}

int CTarnellGridCtrl::ColumnWidth(int column) {
    static const std::array<int, 7> widths = {20, 20, 20, 150, 150, 200, 200};
    return column >= 0 && column < 7 ? widths[static_cast<std::size_t>(column)] : 100;
}

void CTarnellGridCtrl::SetMessageModel(QAbstractItemModel* model) {
    proxy_->setSourceModel(model);
    // No order until the user clicks a caption: rows then stay in the order they came.
    header_->setSortIndicator(-1, Qt::AscendingOrder);
    setModel(proxy_);
    setSortingEnabled(true);
    SetUpColumns();
    connect(model, &QAbstractItemModel::modelReset, this, &CTarnellGridCtrl::SetUpColumns);
}

void CTarnellGridCtrl::SetUpColumns() {
    header_->setMinimumSectionSize(20);
    for (int column = 0; column < header_->count(); ++column) {
        header_->setSectionResizeMode(
            column, ColumnWidthFixed(column) ? QHeaderView::Fixed : QHeaderView::Interactive);
        header_->resizeSection(column, ColumnWidth(column));
    }
    // "S.No." shows its picture before a serial number of up to six digits.
    header_->resizeSection(MessageListModel::SerialColumn,
                           iconSize().width() + 4 + SixDigitWidth(fontMetrics()));
}

void CTarnellGridCtrl::mousePressEvent(QMouseEvent* event) {
    keyboardPreview_->stop();  // the click asks for its own row
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        return;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    viewport()->repaint();
    if (event->button() == Qt::LeftButton) {
        emit previewRequested(proxy_->RowNumber(index));
    }
}

void CTarnellGridCtrl::keyPressEvent(QKeyEvent* event) {
    const QPersistentModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    if (now.isValid() && now.row() != before.row()) {
        keyboardPreview_->start();  // restarted by every further move
    }
}

void CTarnellGridCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
