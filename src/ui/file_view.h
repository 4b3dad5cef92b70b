#pragma once

#include <QDockWidget>

namespace vp::ui {

class CFolderTreeView;

// The "Folder List" pane, docked on the left edge only: the check-box tree in a thin frame.
class CFileView : public QDockWidget {
    Q_OBJECT
public:
    explicit CFileView(QWidget* parent = nullptr);

    CFolderTreeView* Tree() const { return tree_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CFolderTreeView* tree_ = nullptr;
};

}  // namespace vp::ui
