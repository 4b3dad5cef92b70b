/*
 * Builds the ribbon from a fixed table of button specs. Each spec becomes a QAction, owned by the
 * bar, that carries its command id as data, its key and a tooltip naming that key, and each action
 * is shown by a tool button inside one styled panel. Callers reach a command through Command or
 * Button, which find the button through its action's id, so the actions, not the buttons, hold the
 * command ids. Context menus are stopped on the bar, the application button and every panel
 * button.
 */
#include "ui/ribbon_bar.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/job_host.h"
#include "app/window_messages.h"
#include "ui/pictures.h"

namespace vp::ui {

const QList<CRibbonBarCls::ButtonSpec>& CRibbonBarCls::Buttons() {
    // A function-local static: the table is built once, on the first call, and every later call
    // returns the same list, whose order is the order of the buttons from left to right.
    static const QList<ButtonSpec> buttons = {
        {ID_OPEN_SOURCE, "Open", 0, "Select mbox file to recover.", "Ctrl+O"},
        {ID_OPEN_FOLDER, "Open Folder", 3,
         "Select a folder of mail (Thunderbird, Apple Mail, maildir, .eml files) to recover "
         "every mailbox in it.",
         "Ctrl+Shift+O"},
        {ID_STOP, "Stop", 1, "Stop the process.", "Esc"},
        {ID_SAVE_OUTPUT, "Save", 2, "Select folders to save data.", "Ctrl+S"},
        {ID_EXPORT_HTML, "Export", 4, "Save list data to HTML file..", "Ctrl+E"},
        {ID_EXPORT_DXL, "Export DXL", 6, "Export a Notes database as a DXL file.", "Ctrl+D"},
        {ID_SAVE_LOG, "Log", 5, "Save log file for the recovery process.", "Ctrl+L"},
        {ID_HELP, "Help", 8, "Help for Vellumport.", "F1"},
        {ID_ABOUT, "About", 9, "About Vellumport.", ""},
    };
    return buttons;
}

QString CRibbonBarCls::ToolTipWithShortcut(const QString& tooltip, const QKeySequence& shortcut) {
    // An empty sequence, as from the About entry's "" shortcut, leaves the tooltip bare; otherwise
    // "Help for Vellumport." with F1 becomes "Help for Vellumport. (F1)", with the key written in
    // the platform's native form.
    if (shortcut.isEmpty()) {
        return tooltip;
    }
    return tooltip + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) + u')';
}

CRibbonBarCls::CRibbonBarCls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ribbonBar"));
    // PreventContextMenu keeps the request from passing on to the parent, and contextMenuEvent
    // accepts whatever still arrives.
    setContextMenuPolicy(Qt::PreventContextMenu);

    applicationButton_ = new QToolButton(this);
    applicationButton_->setObjectName(QStringLiteral("applicationButton"));
    applicationButton_->setIcon(EmblemImage());
    applicationButton_->setIconSize(QSize(42, 42));
    applicationButton_->setFixedSize(42, 42);
    applicationButton_->setAutoRaise(true);
    applicationButton_->setToolTip(ApplicationTitle());
    applicationButton_->setContextMenuPolicy(Qt::PreventContextMenu);

    // The one category, drawn as a single tab beside the application button.
    category_ = new QLabel(ApplicationTitle(), this);
    category_->setObjectName(QStringLiteral("ribbonCategory"));
    category_->setStyleSheet(QStringLiteral(
        "QLabel#ribbonCategory { background: #f7f9fc; border: 1px solid #a8bcd8;"
        " border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px;"
        " padding: 3px 12px; color: #15365f; }"));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("ribbonPanel"));
    panel->setStyleSheet(QStringLiteral(
        "QFrame#ribbonPanel { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #fbfcfe, stop:1 #e3eaf4); border: 1px solid #a8bcd8; border-radius: 3px; }"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(4, 2, 4, 0);
    buttonRow->setSpacing(2);
    for (const ButtonSpec& entry : Buttons()) {
        auto* action =
            new QAction(RibbonImage(entry.image), QString::fromLatin1(entry.label), this);
        // The shortcut is set on the action, which becomes the button's default action, so the key
        // runs the same command the button does.
        const QKeySequence shortcut(QString::fromLatin1(entry.shortcut));
        action->setShortcut(shortcut);
        action->setToolTip(ToolTipWithShortcut(QString::fromLatin1(entry.tooltip), shortcut));
        // The command id stored here is what Button later compares against; nothing else ties a
        // button to its id.
        action->setData(entry.commandId);
        auto* button = new QToolButton(panel);
        // The object name carries the command id, so each button gets its own name.
        button->setObjectName(QStringLiteral("ribbonButton%1").arg(entry.commandId));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setMinimumWidth(52);
        button->setContextMenuPolicy(Qt::PreventContextMenu);
        buttonRow->addWidget(button);
        buttons_.append(button);
    }
    auto* panelName = new QLabel(ApplicationTitle(), panel);
    panelName->setObjectName(QStringLiteral("ribbonPanelName"));
    panelName->setAlignment(Qt::AlignCenter);
    panelName->setStyleSheet(
        QStringLiteral("color: #4a5a73; background: transparent; border: none;"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setSpacing(0);
    panelLayout->addLayout(buttonRow);
    panelLayout->addWidget(panelName);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    top->addWidget(applicationButton_);
    // Bottom alignment sets the category tab down onto the panel below it, like a tab over its
    // page.
    top->addWidget(category_, 0, Qt::AlignBottom);
    top->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 0, 4, 0);
    body->addWidget(panel);
    // The stretch keeps the panel at its natural width on the left instead of filling the bar.
    body->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addLayout(body);
}

QAction* CRibbonBarCls::Command(int commandId) const {
    QToolButton* button = Button(commandId);
    return button != nullptr ? button->defaultAction() : nullptr;
}

QToolButton* CRibbonBarCls::Button(int commandId) const {
    // A linear search in ribbon order: the first button whose action holds the id wins, and an id
    // that no button holds gives nullptr, which Command passes on.
    for (QToolButton* button : buttons_) {
        if (button->defaultAction()->data().toInt() == commandId) {
            return button;
        }
    }
    return nullptr;
}

void CRibbonBarCls::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

}  // namespace vp::ui
