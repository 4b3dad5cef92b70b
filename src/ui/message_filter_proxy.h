#pragma once

#include "messagelist/message_list_model.h"

namespace vp::ui {

// The list's sort-and-filter proxy as the grid shows it: the model's image numbers become
// pictures in the cells and in the captions of the three picture columns.
class MessageFilterProxy : public MessageListProxyModel {
    Q_OBJECT
public:
    explicit MessageFilterProxy(QObject* parent = nullptr);

    // The row number of a row on screen (its row in the list model); -1 for none.
    int RowNumber(const QModelIndex& proxyIndex) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
};

}  // namespace vp::ui
