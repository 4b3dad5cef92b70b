#pragma once

#include <QListWidget>

namespace vp::ui {

// The log list: one row per log line, in the order the lines came; shows no context menu.
class CTarnellListCtrl : public QListWidget {
    Q_OBJECT
public:
    explicit CTarnellListCtrl(QWidget* parent = nullptr);

    // Adds line as the new last row. The view follows it when it showed the last row before;
    // a user who scrolled up reads on from where they are.
    void AppendLine(const QString& line);
    // Adds lines as AppendLine would one by one, with one scroll at the end.
    void AppendLines(const QStringList& lines);

    // The rows as text, first to last.
    QStringList Lines() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace vp::ui
