/*
 * Builds the message grid: a table view over a filter proxy, with a header whose filter boxes sit
 * on columns 3 to 6. SetMessageModel hands the source model to the proxy and runs SetUpColumns,
 * which sets the starting widths and then calls FitColumns; both run again after each model reset.
 * While the code itself resizes sections it raises fitting_, so the sectionResized handler records
 * into sharedWeights_ only the drags the user makes. A mouse click emits a preview at once. A key
 * move restarts a single-shot timer, which emits one preview when it fires.
 */
#include "ui/tarnell_grid_ctrl.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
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

    // Single-shot, so each start() restarts the 300 ms countdown and only the row that is current
    // when the keys rest is emitted.
    keyboardPreview_ = new QTimer(this);
    keyboardPreview_->setSingleShot(true);
    keyboardPreview_->setInterval(kKeyboardPreviewDelay);
    connect(keyboardPreview_, &QTimer::timeout, this, [this] {
        // A negative row number is not emitted.
        const int rowNumber = proxy_->RowNumber(currentIndex());
        if (rowNumber >= 0) {
            emit keyboardPreviewRequested(rowNumber);
        }
    });

    // A column the user drags sets the proportions of the next fit.
    connect(header_, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // The weights change only on a drag of column 3, 4 or 5 made while no fit is running, so
        // the code's own resizes never overwrite them.
        if (!fitting_ && column >= 3 && column <= 5) {
            for (std::size_t i = 0; i < sharedWeights_.size(); ++i) {
                // All three weights are read again from the present widths, each at least 1, so
                // their sum in FitColumns is never zero; dragging Subject to 300 beside 150 and
                // 150 gives 150, 150, 300.
                sharedWeights_[i] = std::max(1, header_->sectionSize(3 + static_cast<int>(i)));
            }
        }
    });

    proxy_ = new MessageFilterProxy(this);
    // Text typed into a header filter box goes to the proxy as the filter of that column.
    connect(header_, &FilterHeaderView::filterChanged, proxy_,
            [this](int column, const QString& text) { proxy_->SetColumnFilter(column, text); });
}

int CTarnellGridCtrl::SixDigitWidth(const QFontMetrics& metrics) {
    // If "000000" is 42 px wide, the result is 54; 30 is the floor for very small fonts.
    return std::max(30, metrics.horizontalAdvance(QStringLiteral("000000")) + 12);
}

int CTarnellGridCtrl::ColumnWidth(int column) {
    static const std::array<int, 7> widths = {20, 20, 20, 150, 150, 200, 200};
    // Any column outside 0 to 6, negative ones included, gets 100.
    return column >= 0 && column < 7 ? widths[static_cast<std::size_t>(column)] : 100;
}

void CTarnellGridCtrl::SetMessageModel(QAbstractItemModel* model) {
    proxy_->setSourceModel(model);
    // No order until the user clicks a caption: rows then stay in the order they came.
    header_->setSortIndicator(-1, Qt::AscendingOrder);
    setModel(proxy_);
    // The indicator was cleared first, so enabling sorting here sorts by column -1, which leaves
    // the rows in source order.
    setSortingEnabled(true);
    SetUpColumns();
    // After each reset of the source model, the columns are laid out again from their starting
    // widths.
    connect(model, &QAbstractItemModel::modelReset, this, &CTarnellGridCtrl::SetUpColumns);
}

void CTarnellGridCtrl::SetUpColumns() {
    // Lowered to 20 so that columns 0 to 2 can stay at their fixed 20 px.
    header_->setMinimumSectionSize(20);
    fitting_ = true;  // the proportions stay as the user left them
    for (int column = 0; column < header_->count(); ++column) {
        header_->setSectionResizeMode(
            column, ColumnWidthFixed(column) ? QHeaderView::Fixed : QHeaderView::Interactive);
        header_->resizeSection(column, ColumnWidth(column));
    }
    // "S.No." shows its picture before a serial number of up to six digits.
    header_->resizeSection(MessageListModel::SerialColumn,
                           iconSize().width() + 4 + SixDigitWidth(fontMetrics()));
    // Lowered before FitColumns, which raises and lowers it on its own.
    fitting_ = false;
    FitColumns();
}

void CTarnellGridCtrl::FitColumns() {
    constexpr int kDate = 6;
    constexpr int kFirstShared = 3;
    // Column 6 (Date/Time) must exist; with six columns or fewer nothing is fitted.
    if (header_->count() <= kDate) {
        return;
    }
    fitting_ = true;
    // The room is the viewport width minus the fixed columns 0 to 2.
    int room = viewport()->width();
    for (int column = 0; column < kFirstShared; ++column) {
        room -= header_->sectionSize(column);
    }
    // "12/31/2026 23:59:59" with the cell's margins.
    const int dateNeeds =
        fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 16;
    const int shared = static_cast<int>(sharedWeights_.size());
    // The date column gets the room minus two minimum widths per shared column (3 × 2 × 80 = 480),
    // held between dateNeeds and max(dateNeeds, 200): with a room of 900 and a dateNeeds of 130,
    // 420 is cut to 200; with a room of 500, 20 is raised to 130.
    const int date = std::clamp(room - shared * 2 * kNarrowestShared, dateNeeds,
                                std::max(dateNeeds, ColumnWidth(kDate)));
    header_->resizeSection(kDate, date);
    // The shared columns get at least 240 in total; a room of 900 with a date of 200 leaves 700.
    const int rest = std::max(room - date, shared * kNarrowestShared);
    const int weights = std::max(1, sharedWeights_[0] + sharedWeights_[1] + sharedWeights_[2]);
    int given = 0;
    for (int i = 0; i < shared; ++i) {
        // The first two take rest × weight / sum, computed in long long so the product cannot
        // overflow: 700 × 150 / 500 = 210 each. The last takes what remains, 280, so rounding
        // losses land on Subject.
        const int width =
            i + 1 == shared ? rest - given
                            : static_cast<int>(static_cast<long long>(rest) *
                                               sharedWeights_[static_cast<std::size_t>(i)] / weights);
        header_->resizeSection(kFirstShared + i, std::max(width, kNarrowestShared));
        // Adds the size the header actually gave, so a width raised to 80 is counted against what
        // the last column gets.
        given += header_->sectionSize(kFirstShared + i);
    }
    fitting_ = false;
}

bool CTarnellGridCtrl::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    // The grid's width, or a vertical scroll bar coming or going, changes the room.
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Only a change of width refits; a change of height leaves the columns as they are.
        if (resize->oldSize().width() != resize->size().width()) {
            FitColumns();
        }
    }
    return handled;
}

void CTarnellGridCtrl::mousePressEvent(QMouseEvent* event) {
    keyboardPreview_->stop();  // the click asks for its own row
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        return;
    }
    // Replaces any extended selection with the clicked row alone, for any mouse button.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Paints the new selection at once, before the preview signal is handled.
    viewport()->repaint();
    // Only the left button asks for a preview; a right click just selects.
    if (event->button() == Qt::LeftButton) {
        emit previewRequested(proxy_->RowNumber(index));
    }
}

void CTarnellGridCtrl::keyPressEvent(QKeyEvent* event) {
    const QPersistentModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    const QModelIndex now = currentIndex();
    // Only a move to another row starts the timer; moving left or right within the same row does
    // not.
    if (now.isValid() && now.row() != before.row()) {
        keyboardPreview_->start();  // restarted by every further move
    }
}

void CTarnellGridCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // Accepted without showing a menu, which matches Qt::PreventContextMenu set in the
    // constructor.
    event->accept();
}

}  // namespace vp::ui
