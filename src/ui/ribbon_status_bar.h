#pragma once

#include <QStatusBar>

class QLabel;
class QProgressBar;

namespace vp::ui {

// The status bar: one static pane with the application title, and the progress bar, which
// spans x from 250 to (width - 250) and y from 3 to 20 and is re-placed on every resize.
// It shows no context menu.
class CRibbonStatusBarCls : public QStatusBar {
    Q_OBJECT
public:
    explicit CRibbonStatusBarCls(QWidget* parent = nullptr);

    QProgressBar* ProgressBar() const { return progressBar_; }
    QLabel* TitlePane() const { return titlePane_; }

    // Moves the progress bar to position. It repaints with the rest of the window's next
    // update, where QProgressBar::setValue would repaint it, and flush the window, at once.
    void SetProgressPos(int position);

    // Where the progress bar goes for a status bar of that width.
    static QRect ProgressGeometry(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QLabel* titlePane_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};

}  // namespace vp::ui
