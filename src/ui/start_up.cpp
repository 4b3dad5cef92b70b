#include "ui/start_up.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/job_host.h"
#include "app/single_instance_guard.h"
#include "app/workspace.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace vp::ui {

void NameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("QuillboroughVellumportv2.0"));
    QCoreApplication::setApplicationName(ApplicationTitle());
}

RunningApplication StartUp(ApplicationState& application) {
    RunningApplication result;
    result.guard = std::make_unique<SingleInstanceGuard>();
    if (result.guard->AlreadyRunning()) {
        // Checked before the workspace is touched: a second copy never empties the first's.
        ShowMessage(nullptr, SingleInstanceGuard::AnotherInstanceText());
        return result;
    }
    const QString workspace = Workspace::TempFolder();
    if (!workspace.isEmpty()) {
        Workspace::EmptyFolder(workspace);
    }
    result.frame = std::make_unique<CMainFrame>(application);
    // Filling the screen first keeps the window large where no window manager maximises it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        result.frame->setGeometry(screen->availableGeometry());
    }
    result.frame->show();
    result.frame->showMaximized();
    return result;
}

}  // namespace vp::ui
