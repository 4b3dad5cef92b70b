#pragma once

#include <QMap>
#include <QSortFilterProxyModel>

namespace vp::ui {

// Sorts and filters the message list for the grid and dresses it: captions, pictures and
// alignment of the seven columns. The row number of a message is its row in the list model
// (rows are only ever appended), so it stays with the message whatever the order on screen.
class MessageFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 7;
    static constexpr int kFirstFilterColumn = 3;  // "To", "From", "Subject", "Date/Time"

    explicit MessageFilterProxy(QObject* parent = nullptr);

    // Rows whose cell in column contains text (ignoring case) pass; empty text removes the
    // filter of that column.
    void SetColumnFilter(int column, const QString& text);

    // The row number (the list model's row) of a row on screen; -1 for an invalid index.
    int RowNumber(const QModelIndex& proxyIndex) const;

    static QString ColumnCaption(int column);

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QMap<int, QString> filters_;
};

}  // namespace vp::ui
