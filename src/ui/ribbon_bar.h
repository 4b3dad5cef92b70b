#pragma once

#include <QAction>
#include <QList>
#include <QToolButton>
#include <QWidget>

class QLabel;

namespace vp::ui {

// The ribbon: the application button (a circular emblem), one category and one panel, both
// named with the application title, and the seven command buttons. It shows no context menu.
class CRibbonBarCls : public QWidget {
    Q_OBJECT
public:
    // One button of the panel, in ribbon order.
    struct ButtonSpec {
        int commandId;
        const char* label;
        int image;  // index into the ribbon's image strip
        const char* tooltip;
        const char* shortcut;  // the key that runs the command anywhere in the window; "" none
    };
    static const QList<ButtonSpec>& Buttons();
    // A button's tooltip with its key in parentheses: "Select mbox file to recover. (Ctrl+O)".
    static QString ToolTipWithShortcut(const QString& tooltip, const QKeySequence& shortcut);

    explicit CRibbonBarCls(QWidget* parent = nullptr);

    // The action behind the button with that command id (nullptr for an unknown id).
    QAction* Command(int commandId) const;
    QToolButton* Button(int commandId) const;
    QToolButton* ApplicationButton() const { return applicationButton_; }
    QList<QToolButton*> PanelButtons() const { return buttons_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QToolButton* applicationButton_ = nullptr;
    QLabel* category_ = nullptr;
    QList<QToolButton*> buttons_;
};

}  // namespace vp::ui
