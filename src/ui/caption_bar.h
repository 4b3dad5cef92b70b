#pragma once

#include <QLabel>

namespace vp::ui {

// The caption bar under the ribbon: shows the frame's status text, left-aligned.
class CCaptionBar : public QLabel {
    Q_OBJECT
public:
    explicit CCaptionBar(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace vp::ui
