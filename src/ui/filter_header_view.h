#pragma once

#include <QHeaderView>
#include <QList>
#include <QMap>

class QLineEdit;

namespace vp::ui {

// A horizontal header with a filter bar under the column captions: one filter box for each
// chosen column, showing the prompt "<Filter>" while empty. The boxes follow the sections
// when they are resized or scrolled.
class FilterHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit FilterHeaderView(QWidget* parent = nullptr);

    void SetFilterColumns(const QList<int>& columns);
    QLineEdit* FilterBox(int column) const { return boxes_.value(column, nullptr); }
    // Empties every filter box (each emptied one reports filterChanged).
    void ClearFilters();

    QSize sizeHint() const override;

signals:
    void filterChanged(int column, const QString& text);

protected:
    void updateGeometries() override;

private:
    void PlaceBoxes();
    int BoxHeight() const;

    QMap<int, QLineEdit*> boxes_;
};

}  // namespace vp::ui
