/*
 * Adds a row of filter line edits under a horizontal header's captions. SetFilterColumns makes one
 * box per chosen column, each box's text changes come out as filterChanged with its column, and
 * updateGeometries reserves a bottom viewport margin where the boxes are placed. PlaceBoxes runs
 * again on every section resize, section move and horizontal scroll, so each box stays under its
 * section.
 */
#include "ui/filter_header_view.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>

namespace vp::ui {

FilterHeaderView::FilterHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("gridHeader"));
    setSectionsClickable(true);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionResized, this, &FilterHeaderView::PlaceBoxes);
    connect(this, &QHeaderView::sectionMoved, this, &FilterHeaderView::PlaceBoxes);
    // Scrolling moves the sections without resizing them, so the parent view's scroll bar is
    // watched too; with no item view as parent, only resizes and moves reposition the boxes.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent)) {
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                &FilterHeaderView::PlaceBoxes);
    }
}

void FilterHeaderView::SetFilterColumns(const QList<int>& columns) {
    // Earlier boxes are deleted first, so each call replaces the whole bar.
    qDeleteAll(boxes_);
    boxes_.clear();
    for (int column : columns) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("filterBox%1").arg(column));
        box->setPlaceholderText(QStringLiteral("<Filter>"));
        box->setClearButtonEnabled(true);
        box->setContextMenuPolicy(Qt::PreventContextMenu);
        connect(box, &QLineEdit::textChanged, this,
                [this, column](const QString& text) { emit filterChanged(column, text); });
        boxes_.insert(column, box);
    }
    // Called directly so the margin and the positions take the new box height at once.
    updateGeometries();
}

void FilterHeaderView::ClearFilters() {
    for (QLineEdit* box : std::as_const(boxes_)) {
        box->clear();
    }
}

int FilterHeaderView::BoxHeight() const {
    // All boxes share one height, read from the first box's size hint; with no boxes the bar takes
    // no room at all.
    return boxes_.isEmpty() ? 0 : boxes_.first()->sizeHint().height();
}

QSize FilterHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    // The hint is the captions' own height plus the bar, matching the margin updateGeometries
    // reserves.
    size.setHeight(size.height() + BoxHeight());
    return size;
}

void FilterHeaderView::updateGeometries() {
    // The captions keep their own height; the filter bar lives in the margin below them.
    setViewportMargins(0, 0, 0, BoxHeight());
    QHeaderView::updateGeometries();
    PlaceBoxes();
}

void FilterHeaderView::PlaceBoxes() {
    const int height = BoxHeight();
    // Boxes start on the row just below the captions' viewport, inside the reserved margin.
    const int top = viewport()->geometry().bottom() + 1;
    for (auto it = boxes_.cbegin(); it != boxes_.cend(); ++it) {
        const int column = it.key();
        QLineEdit* box = it.value();
        // A column past the header's count or hidden gets its box hidden; sectionViewportPosition
        // already reflects the scroll offset, and the viewport's x adds the header's left margin.
        if (column >= count() || isSectionHidden(column)) {
            box->hide();
            continue;
        }
        box->setGeometry(viewport()->x() + sectionViewportPosition(column), top,
                         sectionSize(column), height);
        box->show();
    }
}

}  // namespace vp::ui
