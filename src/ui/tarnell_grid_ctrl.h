#pragma once

#include <QTableView>
#include <array>

class QFontMetrics;
class QTimer;

namespace vp::ui {

class FilterHeaderView;
class MessageFilterProxy;

// The message list on screen: the seven columns over the list model through a sort-and-filter
// proxy, with the filter bar over "To", "From", "Subject" and "Date/Time". A click on a
// column caption sorts by it. A left click on a row selects it and asks for its preview by
// its row number; a right click only selects. No context menu. A row reached with the
// keyboard asks for its preview once the keys have rested a moment (kKeyboardPreviewDelay),
// so that holding an arrow key does not ask for every row it passes.
class CTarnellGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CTarnellGridCtrl(QWidget* parent = nullptr);

    void SetMessageModel(QAbstractItemModel* model);
    MessageFilterProxy* Proxy() const { return proxy_; }
    FilterHeaderView* Header() const { return header_; }

    // Width of each column when the grid is set up, and whether the user may change it.
    // "S.No." is widened beyond it to hold six digits beside its picture.
    static int ColumnWidth(int column);
    // What six digits need in a cell or in the row header.
    static int SixDigitWidth(const QFontMetrics& metrics);
    static bool ColumnWidthFixed(int column) { return column < 3; }

    static constexpr int kKeyboardPreviewDelay = 300;  // milliseconds

    // Lays the columns out over the grid's width: "Date/Time" keeps its width (down to what a
    // date needs when room is short) and "To", "From" and "Subject" share the rest in the
    // proportions they have (150, 150, 200 at first, or as the user dragged them). Run on
    // every change of the grid's width; a column the user drags keeps its width until then.
    void FitColumns();
    static constexpr int kNarrowestShared = 80;

signals:
    // A left click on a row: preview the message with this row number.
    void previewRequested(int rowNumber);
    // The keyboard moved the current row and then rested: preview this row number.
    void keyboardPreviewRequested(int rowNumber);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void SetUpColumns();

    // The proportions in which "To", "From" and "Subject" share the free width: their first
    // widths, then as the user drags them.
    std::array<int, 3> sharedWeights_ = {150, 150, 200};
    bool fitting_ = false;

    MessageFilterProxy* proxy_ = nullptr;
    FilterHeaderView* header_ = nullptr;
    QTimer* keyboardPreview_ = nullptr;
};

}  // namespace vp::ui
