/*
 * Turns the list model's image numbers into pictures. data asks the base proxy for ImageRole
 * whenever DecorationRole is wanted, and headerData does the same for horizontal captions, handing
 * the number to GridCellImage or GridHeaderImage. Every other role passes straight through to
 * MessageListProxyModel.
 */
#include "ui/message_filter_proxy.h"

#include "ui/pictures.h"

namespace vp::ui {

MessageFilterProxy::MessageFilterProxy(QObject* parent) : MessageListProxyModel(parent) {}

int MessageFilterProxy::RowNumber(const QModelIndex& proxyIndex) const {
    return proxyIndex.isValid() ? RowNumberAt(proxyIndex.row()) : -1;
}

QVariant MessageFilterProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole) {
        const QVariant image = MessageListProxyModel::data(index, MessageListModel::ImageRole);
        // A row without an image number gets an empty variant; a number with no picture gets a
        // null icon from GridCellImage.
        return image.isValid() ? QVariant(GridCellImage(image.toInt())) : QVariant();
    }
    return MessageListProxyModel::data(index, role);
}

QVariant MessageFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DecorationRole) {
        const QVariant image =
            MessageListProxyModel::headerData(section, orientation, MessageListModel::ImageRole);
        return image.isValid() ? QVariant(GridHeaderImage(image.toInt())) : QVariant();
    }
    // The tooltip of a horizontal caption repeats that caption's display text.
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        return MessageListProxyModel::headerData(section, orientation, Qt::DisplayRole);
    }
    return MessageListProxyModel::headerData(section, orientation, role);
}

}  // namespace vp::ui
