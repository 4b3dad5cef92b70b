#include "messagelist/message_list_model.h"

namespace vp {

QString MessageRow::Cell(int column) const {
    switch (column) {
        case MessageListModel::SerialColumn:
            return serialNumber;
        case MessageListModel::ItemTypeColumn:
            return itemType;
        case MessageListModel::AttachmentColumn:
            return attachment;
        case MessageListModel::ToColumn:
            return to;
        case MessageListModel::FromColumn:
            return from;
        case MessageListModel::SubjectColumn:
            return subject;
        case MessageListModel::DateColumn:
            return dateText;
        default:
            return QString();
    }
}

QString DateSortKey(const QString& dateText) {
    // "MM/dd/yyyy HH:mm:ss" read as "yyyy/MM/dd HH:mm:ss": text order is then time order.
    // Plain slicing, as a sort asks for the key of every row many times.
    if (dateText.size() < 10 || dateText[2] != u'/' || dateText[5] != u'/') {
        return dateText;
    }
    const QStringView text(dateText);
    QString key;
    key.reserve(dateText.size());
    key.append(text.mid(6, 4)).append(u'/').append(text.left(5)).append(text.mid(10));
    return key;
}

QString MessageListModel::ColumnCaption(int column) {
    switch (column) {
        case SerialColumn:
            return QStringLiteral("S.No.");
        case ItemTypeColumn:
            return QStringLiteral("Item Type");
        case AttachmentColumn:
            return QStringLiteral("Attachment");
        case ToColumn:
            return QStringLiteral("To");
        case FromColumn:
            return QStringLiteral("From");
        case SubjectColumn:
            return QStringLiteral("Subject");
        case DateColumn:
            return QStringLiteral("Date/Time");
        default:
            return QString();
    }
}

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

MessageListModel::~MessageListModel() = default;

int MessageListModel::AddRow(MessageRow row) {
    std::vector<MessageRow> one;
    one.push_back(std::move(row));
    return AddRows(std::move(one));
}

int MessageListModel::AddRows(std::vector<MessageRow> rows) {
    if (rows.empty()) {
        return RowCount();
    }
    const int first = RowCount();
    const int last = first + static_cast<int>(rows.size()) - 1;
    beginInsertRows(QModelIndex(), first, last);
    int position = first;
    for (MessageRow& row : rows) {
        row.rowNumber = position;
        row.serialNumber = QString::number(static_cast<qlonglong>(position) + 1);
        rows_.push_back(std::move(row));
        ++position;
    }
    endInsertRows();
    return RowCount();
}

void MessageListModel::Clear() {
    if (rows_.empty()) {
        return;
    }
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int MessageListModel::FindRowByNumber(int rowNumber) const {
    // Rows are only appended or all removed, so a row's number is its position; the check
    // keeps the lookup honest should that ever change.
    if (rowNumber >= 0 && rowNumber < RowCount() && Row(rowNumber).rowNumber == rowNumber) {
        return rowNumber;
    }
    for (int row = 0; row < RowCount(); ++row) {
        if (Row(row).rowNumber == rowNumber) {
            return row;
        }
    }
    return -1;
}

std::optional<std::uint32_t> MessageListModel::RowDataForNumber(int rowNumber) const {
    const int row = FindRowByNumber(rowNumber);
    if (row < 0) {
        return std::nullopt;
    }
    return Row(row).rowData;
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount) {
        return QVariant();
    }
    const MessageRow& row = Row(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return row.Cell(column);
        case ImageRole:
            if (column == SerialColumn) {
                return kSerialImage;
            }
            if (column == ItemTypeColumn) {
                return kEmailImage;
            }
            if (column == AttachmentColumn && row.attachment == AttachmentYesText()) {
                return kAttachmentImage;
            }
            return QVariant();
        case RowNumberRole:
            return row.rowNumber;
        case RowDataRole:
            return QVariant::fromValue<quint32>(row.rowData);
        case SortRole:
            if (column == SerialColumn) {
                return row.rowNumber;
            }
            if (column == DateColumn) {
                return DateSortKey(row.dateText);
            }
            return row.Cell(column);
        case Qt::TextAlignmentRole:
            if (column >= ToColumn) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            }
            return QVariant();
        default:
            return QVariant();
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return ColumnCaption(section);
    }
    if (role == ImageRole && section < static_cast<int>(kHeaderImages.size())) {
        return kHeaderImages[static_cast<std::size_t>(section)];
    }
    return QVariant();
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

MessageListProxyModel::MessageListProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(MessageListModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool MessageListProxyModel::IsFilterableColumn(int column) {
    return column >= MessageListModel::ToColumn && column <= MessageListModel::DateColumn;
}

void MessageListProxyModel::SetColumnFilter(int column, const QString& text) {
    if (!IsFilterableColumn(column) || filters_[static_cast<std::size_t>(column)] == text) {
        return;
    }
    filters_[static_cast<std::size_t>(column)] = text;
    invalidateFilter();
}

QString MessageListProxyModel::ColumnFilter(int column) const {
    return IsFilterableColumn(column) ? filters_[static_cast<std::size_t>(column)] : QString();
}

void MessageListProxyModel::ClearFilters() {
    filters_ = {};
    invalidateFilter();
}

int MessageListProxyModel::RowNumberAt(int viewRow) const {
    const QVariant number = index(viewRow, 0).data(MessageListModel::RowNumberRole);
    return number.isValid() ? number.toInt() : -1;
}

bool MessageListProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    for (int column = MessageListModel::ToColumn; column <= MessageListModel::DateColumn;
         ++column) {
        const QString& filter = filters_[static_cast<std::size_t>(column)];
        if (filter.isEmpty()) {
            continue;
        }
        const QString cell =
            sourceModel()->index(sourceRow, column, sourceParent).data().toString();
        if (!cell.contains(filter, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

}  // namespace vp
