#pragma once

#include <QDockWidget>
#include <QTabWidget>

namespace vp::ui {

class CTarnellListCtrl;
class CTarnellStaticViewer;

// The tab window of the output pane: flat tabs along the bottom edge, no close buttons.
class CTabWnd : public QTabWidget {
    Q_OBJECT
public:
    explicit CTabWnd(QWidget* parent = nullptr);
};

// The output pane docked at the bottom: tab 0 "Log Window" (the log list), tab 1
// "File Viewer" (the preview). It has no caption strip and shows no context menu.
class COutputWnd : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kLogTab = 0;
    static constexpr int kViewerTab = 1;

    explicit COutputWnd(QWidget* parent = nullptr);

    CTabWnd* Tabs() const { return tabs_; }
    CTarnellListCtrl* LogList() const { return logList_; }
    // The "File Viewer" tab: the preview.
    CTarnellStaticViewer* PreviewViewer() const { return previewViewer_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CTabWnd* tabs_ = nullptr;
    CTarnellListCtrl* logList_ = nullptr;
    CTarnellStaticViewer* previewViewer_ = nullptr;
};

}  // namespace vp::ui
