#include "ui/message_filter_proxy.h"

#include <array>

#include "ui/pictures.h"

namespace vp::ui {

MessageFilterProxy::MessageFilterProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(true);
}

QString MessageFilterProxy::ColumnCaption(int column) {
    static const std::array<const char*, kColumnCount> captions = {
        "S.No.", "Item Type", "Attachment", "To", "From", "Subject", "Date/Time"};
    if (column < 0 || column >= kColumnCount) {
        return QString();
    }
    return QString::fromLatin1(captions[static_cast<std::size_t>(column)]);
}

void MessageFilterProxy::SetColumnFilter(int column, const QString& text) {
    if (text.isEmpty()) {
        filters_.remove(column);
    } else {
        filters_.insert(column, text);
    }
    invalidateRowsFilter();
}

int MessageFilterProxy::RowNumber(const QModelIndex& proxyIndex) const {
    const QModelIndex source = mapToSource(proxyIndex);
    return source.isValid() ? source.row() : -1;
}

QVariant MessageFilterProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole) {
        switch (index.column()) {
            case 0:
                return GridCellImage(54);
            case 1:
                return GridCellImage(38);
            case 2:
                // The attachment picture goes only with "Yes".
                return index.data(Qt::DisplayRole).toString().isEmpty() ? QVariant()
                                                                        : QVariant(GridCellImage(56));
            default:
                return QVariant();
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() >= kFirstFilterColumn) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant MessageFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            return ColumnCaption(section);
        }
        if (role == Qt::DecorationRole) {
            // Header pictures: "S.No." image 1, "Item Type" image 0, "Attachment" image 2.
            static const std::array<int, 3> images = {1, 0, 2};
            return section >= 0 && section < 3
                       ? QVariant(GridHeaderImage(images[static_cast<std::size_t>(section)]))
                       : QVariant();
        }
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

bool MessageFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    for (auto it = filters_.cbegin(); it != filters_.cend(); ++it) {
        const QModelIndex cell = sourceModel()->index(sourceRow, it.key(), sourceParent);
        if (!cell.data(Qt::DisplayRole).toString().contains(it.value(), Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

bool MessageFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Serial numbers compare as numbers, so that 10 follows 9.
    if (left.column() == 0) {
        bool leftOk = false;
        bool rightOk = false;
        const qlonglong l = left.data(Qt::DisplayRole).toString().toLongLong(&leftOk);
        const qlonglong r = right.data(Qt::DisplayRole).toString().toLongLong(&rightOk);
        if (leftOk && rightOk) {
            return l < r;
        }
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

}  // namespace vp::ui
