#pragma once

#include <QPointer>
#include <QWidget>

#include "commands/shell_services.h"

namespace vp::ui {

// The desktop services of the window: the desktop's "open", the file-save dialogs of the
// Export and Log commands, the wait cursor, the end of the event loop.
class DesktopShell : public ShellServices {
public:
    explicit DesktopShell(QWidget* owner) : owner_(owner) {}
    void OpenUrl(const QUrl& url) override;
    QString ChooseSaveFile(SaveFileKind kind) override;
    QString ChooseDatabaseFile() override;
    void SetWaitCursor(bool on) override;
    void Quit(int exitCode) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace vp::ui
