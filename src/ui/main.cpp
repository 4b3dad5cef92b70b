// vellumport: the desktop converter.
#include <QApplication>

#include "ui/main_frame.h"
#include "ui/preview/quillborough_web_browser.h"
#include "ui/start_up.h"

int main(int argc, char* argv[]) {
    vp::PrepareWebEngineProcess();  // before the application object: the engine's switches
    QApplication app(argc, argv);
    vp::ui::NameApplication();
    const vp::ui::CommandLine commandLine = vp::ui::ParseCommandLine(QCoreApplication::arguments());
    // A set exit code ends the program here, before any application state or window exists.
    if (commandLine.exitCode) {
        return *commandLine.exitCode;
    }
    vp::ui::ApplicationState state;
    vp::ui::RunningApplication running = vp::ui::StartUp(state, commandLine.files);
    // Without a frame, start-up ended early: its exit code is returned and the event loop never
    // runs.
    if (!running.frame) {
        return running.exitCode;
    }
    // Command-line files open only once the frame exists, just before the event loop starts.
    vp::ui::OpenAtStart(*running.frame, commandLine.files);
    return app.exec();
}
