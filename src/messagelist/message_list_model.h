#pragma once

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QSortFilterProxyModel>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "messagelist/message_row.h"

namespace vp {

// What the "Date/Time" column sorts by: the list's "MM/dd/yyyy HH:mm:ss" with the year first,
// so that rows sort by time; a text of another form (an empty date) sorts as it is, before
// every date.
QString DateSortKey(const QString& dateText);

// The message list: one MessageRow per message of the folder being shown, in the order the
// list job added them. Rows are only appended (AddRow) or all removed (Clear); sorting and
// filtering are done by a proxy over this model (MessageListProxyModel), so a row keeps its
// row number and row data whatever a view shows.
//
// A row is kept in a few bytes beyond its texts: the texts as UTF-8, one after another in a
// large shared block, the usual "Email" and "Yes" as flags, the serial and row number as the
// row's position. A mailbox of millions of messages is listed in memory that its texts set.
//
// Roles: Qt::DisplayRole the cell text; ImageRole the image number of the cell (54 "S.No.",
// 38 "Item Type", 56 "Attachment" only when it reads "Yes"; none elsewhere); RowNumberRole and
// RowDataRole the row's number and data (any column); SortRole what a header click sorts by
// (the row number for "S.No.", the text elsewhere); Qt::TextAlignmentRole centred for columns
// "To" to "Date/Time". Header: Qt::DisplayRole the caption, ImageRole the header picture of the
// three picture columns (1, 0, 2).
//
// The model belongs to the user-interface thread: the list job reaches it through
// JobHost::RunOnUi.
class MessageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        SerialColumn = 0,
        ItemTypeColumn,
        AttachmentColumn,
        ToColumn,
        FromColumn,
        SubjectColumn,
        DateColumn,
        ColumnCount
    };

    enum Role {
        ImageRole = Qt::UserRole + 1,
        RowNumberRole,
        RowDataRole,
        SortRole,
    };

    // Pictures of the cell image list and of the header image list.
    static constexpr int kSerialImage = 54;
    static constexpr int kEmailImage = 38;
    static constexpr int kAttachmentImage = 56;
    static constexpr std::array<int, 3> kHeaderImages = {1, 0, 2};

    // The caption of a column: "S.No.", "Item Type", "Attachment", "To", "From", "Subject",
    // "Date/Time".
    static QString ColumnCaption(int column);

    explicit MessageListModel(QObject* parent = nullptr);
    ~MessageListModel() override;

    // Appends row: its row number becomes the number of rows held before, its serial number
    // that plus 1 in decimal. Returns the number of rows after the addition.
    int AddRow(MessageRow row);

    // Appends rows in their order, numbered as AddRow numbers them, in one insertion that
    // views take in a single step. Returns the number of rows after the addition.
    int AddRows(std::vector<MessageRow> rows);

    // Removes every row.
    void Clear();

    // Rows handed to stream as they are added (numbered as AddRow numbers them) instead of
    // being kept: the command line prints a listing without holding it. RowCount still counts
    // them; Row and the model's data have none. An empty stream keeps rows again.
    void SetRowStream(std::function<void(const MessageRow&)> stream);

    int RowCount() const { return rowCount_; }
    // A copy of the row at that position of the model.
    MessageRow Row(int row) const;

    // The order a sort by column puts two rows in, as comparing their SortRole values with
    // case ignored would: <0, 0 or >0. Without the texts of each row being made anew.
    int CompareRows(int rowA, int rowB, int column) const;
    // The place of every row in the order a sort by column puts the rows, by row: rows whose
    // SortRole values compare equal share a place, a row before another has a lower one. Made
    // from a key per row built in one pass over the rows, and sorted a few bytes of key at a
    // time, rather than by comparing rows: a million rows take a fraction of a second.
    std::vector<std::uint32_t> SortRanks(int column) const;
    // Whether the cell's text holds text, case ignored (text already folded, see
    // MessageListProxyModel).
    bool CellContains(int row, int column, const QString& text, QByteArrayView asciiFolded) const;

    // The row added with that number, or -1 (a row of this model, not of a view over it).
    int FindRowByNumber(int rowNumber) const;
    std::optional<std::uint32_t> RowDataForNumber(int rowNumber) const;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The texts of a row as stored: UTF-8 views into the text store.
    struct StoredTexts {
        bool emailItem = true;  // "Item Type" reads "Email"
        bool attachmentYes = false;
        QByteArrayView itemType;
        QByteArrayView attachment;
        std::array<QByteArrayView, 4> cells;  // To, From, Subject, Date/Time
    };
    StoredTexts TextsOf(int row) const;
    QByteArrayView StoredCell(const StoredTexts& texts, int column) const;
    QString CellText(int row, int column) const;
    void Store(const MessageRow& row);

    int rowCount_ = 0;
    std::function<void(const MessageRow&)> stream_;
    // Per row: where its texts begin (chunk << 32 | offset) and its row data.
    std::vector<std::uint64_t> textsAt_;
    std::vector<std::uint32_t> rowData_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunkSize_ = 0;  // of the last chunk
    std::size_t chunkUsed_ = 0;
};

// The view side of the list: sorts by MessageListModel::SortRole and keeps only the rows that
// match the filter bar. Each of the columns "To", "From", "Subject" and "Date/Time" has a
// filter text; a row is shown when every non-empty filter text occurs in its cell (case
// does not matter).
class MessageListProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit MessageListProxyModel(QObject* parent = nullptr);

    // Whether the filter bar has a box for the column (columns 3 to 6).
    static bool IsFilterableColumn(int column);

    // Sets the filter text of a filterable column; other columns are ignored.
    void SetColumnFilter(int column, const QString& text);
    QString ColumnFilter(int column) const;
    void ClearFilters();

    // The row number of the row a view shows at viewRow, or -1.
    int RowNumberAt(int viewRow) const;

    void setSourceModel(QAbstractItemModel* model) override;
    // Makes the rows' places for the column (MessageListModel::SortRanks) before sorting by it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const override;

private:
    void Refilter();

    // The source as a MessageListModel when it is one (its rows compared directly), else null.
    const MessageListModel* list_ = nullptr;
    // The rows' places in the order of rankedColumn_, for the rows the list held when they
    // were made; rows added since are compared by their texts.
    std::vector<std::uint32_t> ranks_;
    int rankedColumn_ = -1;
    QMetaObject::Connection resetConnection_;
    std::array<QString, MessageListModel::ColumnCount> filters_;
    // Each filter text folded to lower case when it is all ASCII, else empty.
    std::array<QByteArray, MessageListModel::ColumnCount> asciiFilters_;
};

}  // namespace vp
