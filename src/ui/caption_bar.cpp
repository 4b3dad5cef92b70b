/*
 * A plain-text label styled as a gradient bar that shows the frame's status text. It ignores the
 * text's width when laying out, so long paths are cut instead of widening the window. It never
 * shows a context menu.
 */
#include "ui/caption_bar.h"

#include <QContextMenuEvent>

namespace vp::ui {

CCaptionBar::CCaptionBar(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("captionBar"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // This policy and the overridden contextMenuEvent both suppress the label's context menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Long paths must not widen the window: the text is cut instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Plain text keeps a path containing "<" from being read as rich text.
    setTextFormat(Qt::PlainText);
    setMinimumHeight(22);
    setStyleSheet(QStringLiteral(
        "QLabel#captionBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #dce6f3, stop:1 #c9d8ec); border-top: 1px solid #a8bcd8;"
        " border-bottom: 1px solid #a8bcd8; padding: 2px 8px; color: #15365f; }"));
}

// Accepting the event keeps it from reaching the parent widgets.
void CCaptionBar::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace vp::ui
