#pragma once

#include <QTableView>

namespace vp::ui {

class FilterHeaderView;
class MessageFilterProxy;

// The message list on screen: the seven columns over the list model through a sort-and-filter
// proxy, with the filter bar over "To", "From", "Subject" and "Date/Time". A click on a
// column caption sorts by it. A left click on a row selects it and asks for its preview by
// its row number; a right click only selects. No context menu.
class CTarnellGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CTarnellGridCtrl(QWidget* parent = nullptr);

    void SetMessageModel(QAbstractItemModel* model);
    MessageFilterProxy* Proxy() const { return proxy_; }
    FilterHeaderView* Header() const { return header_; }

    // Width of each column when the grid is set up, and whether the user may change it.
    static int ColumnWidth(int column);
    static bool ColumnWidthFixed(int column) { return column < 3; }

signals:
    // A left click on a row: preview the message with this row number.
    void previewRequested(int rowNumber);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetUpColumns();

    MessageFilterProxy* proxy_ = nullptr;
    FilterHeaderView* header_ = nullptr;
};

}  // namespace vp::ui
